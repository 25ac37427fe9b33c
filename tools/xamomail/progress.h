// A one-line progress bar on standard error, drawn only when standard error is a terminal;
// the send and fetch commands feed it from the library's progress callbacks.
#ifndef XAMOMAIL_PROGRESS_H
#define XAMOMAIL_PROGRESS_H

#include "xamoemail.h"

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

// What a receive progress callback draws on: the bar and the size expected (0: unknown).
struct ReceiveState {
    ProgressBar* bar;
    uint64_t total;
};
// A XamoReceiveProgressCallback whose data is a ReceiveState; never stops the transfer.
int32_t XAMO_CALL ReceiveProgress(XamoSession* session, uint32_t received, uintptr_t data);

} // namespace xamomail

#endif
