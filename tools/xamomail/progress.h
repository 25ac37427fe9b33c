// A one-line progress bar on standard error, drawn only when standard error is a terminal;
// the send and fetch commands feed it from the library's progress callbacks.
#ifndef XAMOMAIL_PROGRESS_H
#define XAMOMAIL_PROGRESS_H

#include <cstdint>
#include <string>

namespace xamomail {

class ProgressBar {
public:
    explicit ProgressBar(const std::string& label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    bool enabled() const { return enabled_; }
    // total 0: unknown, only the count is shown.
    void Update(uint64_t done, uint64_t total);
    void Finish();

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    int last_permille_ = -1;
    uint64_t last_done_ = 0;
};

} // namespace xamomail

#endif
