// A file that one literal of a FETCH is streamed into as it arrives: the literal that follows
// the data item it was made for ("BODY[]", "BINARY[1.2]", ...; "~{n}" literals too). After a
// write fails the rest is read and passed over, so the command ends in step and the session stays
// usable.
#pragma once

#include "net/imap_response_reader.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

class ImapFileSink final : public ImapResponseReader::LiteralSink,
                           public ImapResponseReader::LiteralRouter {
public:
    ImapFileSink(platform::File& file, std::string item) : file_(file), item_(std::move(item)) {}
    bool Write(const char* data, std::size_t length) override;
    // Only the one literal of the item goes to the file.
    LiteralSink* Route(std::string_view so_far, std::uint64_t size) override;
    // Whether the whole value went into the file: the literal routed here, or the value written
    // by Write afterwards.
    bool Complete() const noexcept {
        return !failed_ && (routed_ ? written_ == expected_ : written_any_);
    }
    bool Failed() const noexcept { return failed_; }

private:
    platform::File& file_;
    std::string item_;
    bool routed_ = false;
    bool failed_ = false;
    std::uint64_t expected_ = 0;
    std::uint64_t written_ = 0;
    bool written_any_ = false;
};

// Installs a router for one call.
struct RouterInstall {
    ImapResponseReader& reader;
    ~RouterInstall() { reader.SetRouter(nullptr); }
};

} // namespace xamo
