// The base64 lines of a SASL exchange as a scripted server writes and reads them.
#pragma once

#include "codec/base64.h"
#include "core/field_text.h"
#include "core/text_buffer.h"

#include <string>

namespace xamo {
namespace test {

inline std::string Base64(const std::string& text) {
    FieldText encoded;
    EncodeBase64(encoded, text.data(), text.size(), true);
    return encoded.IsNull() ? std::string() : std::string(encoded.View());
}

// A line the client sent, CR LF and all, decoded.
inline std::string Unbase64(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    TextBuffer decoded;
    DecodeBase64(decoded, line.data(), line.size());
    return decoded.IsNull() ? std::string() : std::string(decoded.Chars(), decoded.Length());
}

} // namespace test
} // namespace xamo
