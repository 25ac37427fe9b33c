// CrLfSource: a message text in memory sent with CR LF line ends, block by block: every LF that
// does not follow a CR goes out as CR LF, every other octet as it is. Messages saved on Linux or
// macOS end their lines in LF alone, and IMAP servers refuse such a message in APPEND. Runs of
// octets between the changes are copied at once; one block is held at a time.
#pragma once

#include "net/connection.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace xamo {

class CrLfSource final : public Connection::SendSource {
public:
    // The text stays the caller's and must outlive the source.
    explicit CrLfSource(std::string_view text) noexcept : text_(text) {}

    // The octets the text takes once converted.
    static std::size_t Measure(std::string_view text) noexcept;

    // The next `count` octets (at most Connection::kBlockSize), or null when the text ran out
    // first or the block cannot be allocated.
    const char* Next(std::size_t count) override;

private:
    std::string_view text_;
    std::size_t position_ = 0;
    bool lf_owed_ = false; // the CR of a converted LF went out, its LF not yet
    std::unique_ptr<char[]> block_;
};

} // namespace xamo
