#include "net/imap_file_sink.h"

#include "net/imap_response.h"

namespace xamo {

bool ImapFileSink::Write(const char* data, std::size_t length) {
    if (failed_ || !file_.Write(data, length)) {
        failed_ = true;
        return true;
    }
    written_ += length;
    written_any_ = true;
    return true;
}

ImapResponseReader::LiteralSink* ImapFileSink::Route(std::string_view so_far, std::uint64_t size) {
    if (routed_) {
        return nullptr;
    }
    std::size_t end = so_far.size();
    if (end >= 2 && so_far.compare(end - 2, 2, "\r\n") == 0) {
        end -= 2;
    }
    const std::string announcement = "{" + std::to_string(size) + "}";
    if (end < announcement.size() ||
        so_far.compare(end - announcement.size(), announcement.size(), announcement) != 0) {
        return nullptr;
    }
    end -= announcement.size();
    if (end > 0 && so_far[end - 1] == '~') {
        --end; // a literal8 (RFC 3516)
    }
    if (end == 0 || so_far[end - 1] != ' ') {
        return nullptr;
    }
    --end;
    if (end < item_.size() ||
        !EqualsNoCase(so_far.substr(end - item_.size(), item_.size()), item_)) {
        return nullptr;
    }
    routed_ = true;
    expected_ = size;
    return this;
}

} // namespace xamo
