// Charset conversion on POSIX systems, through iconv.
#include "platform/charset_name.h"
#include "platform/platform.h"

#include <cerrno>
#include <iconv.h>

namespace xamo::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

class Converter {
public:
    explicit Converter(const char* from) : handle_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (IsOpen()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

} // namespace

bool ConvertToUtf8(std::string_view charset, std::string_view text, std::string& out) {
    if (!IsPlainCharsetName(charset)) {
        return false;
    }
    const std::string name(charset);
    Converter converter(name.c_str());
    if (!converter.IsOpen()) {
        return false;
    }
    std::string result;
    char* in = const_cast<char*>(text.data()); // iconv's interface; the text is only read
    std::size_t in_left = text.size();
    char block[1024];
    for (;;) {
        char* put = block;
        std::size_t room = sizeof block;
        // The last round (no input) flushes the shift state of stateful charsets.
        const std::size_t done = in_left > 0
                                     ? iconv(converter.get(), &in, &in_left, &put, &room)
                                     : iconv(converter.get(), nullptr, nullptr, &put, &room);
        result.append(block, static_cast<std::size_t>(put - block));
        if (done != static_cast<std::size_t>(-1)) {
            if (in_left == 0 && put == block) {
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        if (in_left == 0) {
            break;
        }
        // An octet that starts no character here (or an incomplete one at the end).
        result += kReplacement;
        ++in;
        --in_left;
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out += result;
    return true;
}

} // namespace xamo::platform
