// Feeds arbitrary octets to the base64, quoted-printable and header text decoders, and checks
// that what the encoders write decodes back to the data.
#include "codec/base64.h"
#include "codec/header_text.h"
#include "codec/quoted_printable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// No line of an encoded body may exceed 76 characters.
void CheckLines(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos;
         start = end + 2) {
        Check(end - start <= 76);
    }
    Check(text.size() - start <= 76);
}

void CheckRoundTrips(const char* data, std::size_t size) {
    const std::string_view original(data, size);
    for (bool unbroken : {false, true}) {
        FieldText encoded;
        Check(EncodeBase64(encoded, data, size, unbroken));
        CheckLines(unbroken ? std::string_view() : encoded.View());
        TextBuffer decoded;
        Check(DecodeBase64(decoded, encoded.Chars(), encoded.Length()));
        Check(decoded.View() == original);
    }
    const struct {
        bool text_mode;
        bool q_mode;
    } modes[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& mode : modes) {
        FieldText encoded;
        Check(EncodeQuotedPrintable(encoded, data, size, mode.text_mode, mode.q_mode));
        if (!mode.q_mode) {
            CheckLines(encoded.View());
        }
        TextBuffer decoded;
        Check(DecodeQuotedPrintable(decoded, encoded.Chars(), encoded.Length(), mode.q_mode));
        Check(decoded.View() == original);
    }
}

// Encoded words unfolded onto one line decode back to the text (up to its first NUL).
void CheckHeaderText(const std::string& text, std::string_view charset) {
    const std::string name(charset);
    for (char encoding : {'B', 'Q'}) {
        FieldText words;
        Check(EncodeHeaderText(words, text.c_str(), name.c_str(), encoding, 55));
        std::string unfolded;
        for (std::string_view rest = words.View(); !rest.empty();) {
            std::size_t fold = rest.find("\r\n ");
            Check(std::min(fold, rest.size()) <= 75);
            unfolded.append(rest.substr(0, fold));
            if (fold == std::string_view::npos) {
                break;
            }
            unfolded += ' ';
            rest.remove_prefix(fold + 3);
        }
        TextBuffer decoded;
        Check(DecodeHeaderText(decoded, unfolded.c_str()));
        Check(decoded.View() == std::string_view(text.c_str()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto* data = reinterpret_cast<const char*>(bytes);

    TextBuffer out;
    Check(DecodeBase64(out, data, size));
    Check(out.Length() <= size);
    Check(DecodeQuotedPrintable(out, data, size, false));
    Check(out.Length() <= size);
    Check(DecodeQuotedPrintable(out, data, size, true));
    Check(out.Length() <= size);

    const std::string text(data, size); // NUL-terminated; the text ends at its first NUL
    Check(DecodeHeaderText(out, text.c_str()));
    Check(out.Length() <= size);
    std::string utf8;
    bool charset_unknown = false;
    Check(DecodeHeaderTextToUtf8(utf8, text.c_str(), charset_unknown));

    CheckRoundTrips(data, size);

    // The first line, if any, names a charset for encoding the rest as header text.
    std::string_view all(data, size);
    std::size_t newline = all.find('\n');
    std::string_view charset = newline == std::string_view::npos ? "UTF-8" : all.substr(0, newline);
    std::string rest(newline == std::string_view::npos ? all : all.substr(newline + 1));
    CheckHeaderText(rest, charset.substr(0, charset.find('\0')));
    return 0;
}
