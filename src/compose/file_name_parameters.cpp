#include "compose/file_name_parameters.h"

#include "codec/base64.h"
#include "core/field_text.h"

#include <cstring>

namespace xamo {

namespace {

constexpr std::size_t kPieceLength = 60;

bool IsPlainName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kPieceLength) {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

// RFC 2231 attribute-char: printable ASCII but space, "*", "'", "%" and the MIME specials.
bool IsAttributeChar(unsigned char c) noexcept {
    return c > 32 && c < 127 && std::strchr("*'%()<>@,;:\\\"/[]?=", c) == nullptr;
}

// The length of the UTF-8 sequence a lead octet starts (1 for anything that is not a lead).
std::size_t SequenceLength(unsigned char lead) noexcept {
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

std::string ExtendedFilename(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string all; // the whole value escaped
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (IsAttributeChar(u)) {
            all += c;
        } else {
            all += '%';
            all += kHex[u >> 4];
            all += kHex[u & 15];
        }
    }
    const std::string_view charset = "utf-8''";
    if (all.size() + charset.size() <= kPieceLength) {
        return ";\r\n filename*=" + std::string(charset) + all;
    }
    std::string out;
    std::size_t at = 0;
    for (int number = 0; at < all.size(); ++number) {
        std::size_t room = number == 0 ? kPieceLength - charset.size() : kPieceLength;
        std::size_t take = all.size() - at < room ? all.size() - at : room;
        // Step back to before an escape the cut would split.
        if (at + take < all.size()) {
            if (all[at + take - 1] == '%') {
                take -= 1;
            } else if (take >= 2 && all[at + take - 2] == '%') {
                take -= 2;
            }
        }
        out += ";\r\n filename*" + std::to_string(number) + "*=";
        if (number == 0) {
            out += charset;
        }
        out.append(all, at, take);
        at += take;
    }
    return out;
}

std::string EncodedWordName(std::string_view name) {
    // 45 octets make 60 base64 characters: each word stays within RFC 2047's 75.
    constexpr std::size_t kWordOctets = 45;
    std::string out = ";\r\n name=\"";
    std::size_t at = 0;
    bool first = true;
    while (at < name.size()) {
        std::size_t end = at;
        while (end < name.size()) {
            std::size_t length = SequenceLength(static_cast<unsigned char>(name[end]));
            if (end + length > name.size()) {
                length = name.size() - end;
            }
            if (end + length - at > kWordOctets && end > at) {
                break;
            }
            end += length;
        }
        FieldText encoded;
        EncodeBase64(encoded, name.data() + at, end - at, true);
        if (!first) {
            out += "\r\n ";
        }
        first = false;
        out += "=?utf-8?B?";
        out += encoded.View();
        out += "?=";
        at = end;
    }
    out += "\"";
    return out;
}

} // namespace

FileNameParameters MakeFileNameParameters(std::string_view name) {
    FileNameParameters parameters;
    if (IsPlainName(name)) {
        const std::string quoted = "\"" + std::string(name) + "\"";
        parameters.filename = "; filename=" + quoted;
        parameters.name = "; name=" + quoted;
        return parameters;
    }
    parameters.filename = ExtendedFilename(name);
    bool ascii = true;
    for (char c : name) {
        ascii = ascii && static_cast<unsigned char>(c) < 128;
    }
    if (ascii && name.find_first_of("\"\\\r\n") == std::string_view::npos) {
        parameters.name = ";\r\n name=\"" + std::string(name) + "\"";
    } else {
        parameters.name = EncodedWordName(name);
    }
    return parameters;
}

} // namespace xamo
