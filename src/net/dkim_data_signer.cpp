#include "net/dkim_data_signer.h"

#include "core/byte_search.h"

namespace xamo {

void DkimDataSigner::AddDataBlock(const char* data, std::size_t size) noexcept {
    if (size > left_) {
        size = left_;
    }
    left_ -= size;
    if (size == 0) {
        return;
    }
    const char* const end = data + size;
    // Every line of a data text ends in CR LF, so a dot at the start of a block (after a line
    // break) or after an LF is one added in front of a line that began with one. Dots are rare
    // (base64 text has none): they are searched for, not the line breaks.
    const char* run = data;
    for (const char* at = data; at != end;) {
        const char* dot = FindByte(at, static_cast<std::size_t>(end - at), '.');
        if (dot == nullptr) {
            break;
        }
        if (dot == data ? line_start_ : dot[-1] == '\n') {
            Take(std::string_view(run, static_cast<std::size_t>(dot - run)));
            run = dot + 1;
        }
        at = dot + 1;
    }
    Take(std::string_view(run, static_cast<std::size_t>(end - run)));
    line_start_ = end[-1] == '\n';
}

} // namespace xamo
