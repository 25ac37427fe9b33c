#include "codec/header_syntax.h"

#include "codec/charset_text.h"

#include <cstring>
#include <string>
#include <vector>

namespace xamo {

namespace {

bool IsTokenSpecial(unsigned char c) {
    return std::strchr("\"()<>@,;:\\/[]?=", c) != nullptr;
}

bool IsBlankOrBreak(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// escaped[i] says whether text[i] is preceded by an odd run of backslashes; one pass, so the
// scanners below stay linear however long the runs are.
std::vector<bool> EscapeFlags(const char* text, std::size_t length) {
    std::vector<bool> escaped(length, false);
    bool odd = false;
    for (std::size_t i = 0; i < length; ++i) {
        escaped[i] = odd;
        odd = text[i] == '\\' ? !odd : false;
    }
    return escaped;
}

} // namespace

bool IsSevenBit(const char* text) noexcept {
    if (text == nullptr) {
        return true;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 128) {
            return false;
        }
    }
    return true;
}

bool HasOnlyCrLfBreaks(const char* text) noexcept {
    if (text == nullptr) {
        return true;
    }
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' && p[1] != '\n') {
            return false;
        }
        if (*p == '\n' && (p == text || p[-1] != '\r')) {
            return false;
        }
    }
    return true;
}

bool IsFoldingValid(const char* text) noexcept {
    if (text == nullptr) {
        return true;
    }
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\r' && p[1] == '\n' && p[2] != ' ' && p[2] != '\t') {
            return false; // a line break that is not a fold, or one that ends the text
        }
    }
    return true;
}

bool IsHeaderText(const char* text) noexcept {
    return IsSevenBit(text) && HasOnlyCrLfBreaks(text) && IsFoldingValid(text);
}

bool IsToken(const char* text) noexcept {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 33 || *p > 126 || IsTokenSpecial(*p)) {
            return false;
        }
    }
    return true;
}

bool IsFieldName(const char* text) noexcept {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 33 || *p > 126 || *p == ':') {
            return false;
        }
    }
    return true;
}

bool IsEscaped(const char* text, int position) noexcept {
    if (text == nullptr || position < 0) {
        return false;
    }
    std::size_t length = std::strlen(text);
    std::size_t pos = static_cast<std::size_t>(position);
    if (pos >= length) {
        return false;
    }
    std::size_t run = 0;
    while (run < pos && text[pos - 1 - run] == '\\') {
        ++run;
    }
    return run % 2 == 1;
}

bool StripComments(char* text) noexcept {
    if (text == nullptr) {
        return true;
    }
    try {
        const std::size_t length = std::strlen(text);
        bool well_formed = true;

        // Forward: skip quoted strings, blank out comments (nested, with escapes honoured).
        std::vector<bool> escaped = EscapeFlags(text, length);
        std::size_t i = 0;
        while (i < length) {
            char c = text[i];
            if (c == '"' && !escaped[i]) {
                std::size_t j = i + 1;
                while (j < length && !(text[j] == '"' && !escaped[j])) {
                    ++j;
                }
                i = j + 1;
            } else if (c == '(' && !escaped[i]) {
                std::size_t depth = 1;
                std::size_t j = i + 1;
                while (j < length && depth > 0) {
                    if (!escaped[j]) {
                        if (text[j] == '(') {
                            ++depth;
                        } else if (text[j] == ')') {
                            --depth;
                        }
                    }
                    ++j;
                }
                if (depth > 0) {
                    well_formed = false; // unterminated: blank to the end
                }
                std::memset(text + i, ' ', j - i);
                i = j;
            } else {
                ++i;
            }
        }

        // Backward, over what is left: a closing parenthesis outside quotes has no opening one.
        escaped = EscapeFlags(text, length);
        std::size_t k = length;
        while (k > 0) {
            std::size_t pos = k - 1;
            char c = text[pos];
            if (c == '"' && !escaped[pos]) {
                std::size_t j = pos;
                while (j > 0 && !(text[j - 1] == '"' && !escaped[j - 1])) {
                    --j;
                }
                k = j > 0 ? j - 1 : 0;
            } else if (c == ')' && !escaped[pos]) {
                std::memset(text, ' ', pos + 1);
                return false;
            } else {
                k = pos;
            }
        }
        return well_formed;
    } catch (...) {
        return false;
    }
}

bool IsQuotedString(const char* text) noexcept {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    try {
        std::string copy(text);
        if (!StripComments(&copy[0])) {
            return false;
        }
        std::vector<bool> escaped = EscapeFlags(copy.data(), copy.size());
        std::size_t open = 0;
        while (open < copy.size() && !(copy[open] == '"' && !escaped[open])) {
            if (!IsBlankOrBreak(copy[open])) {
                return false;
            }
            ++open;
        }
        if (open == copy.size()) {
            return false;
        }
        std::size_t close = open + 1;
        while (close < copy.size() && !(copy[close] == '"' && !escaped[close])) {
            ++close;
        }
        if (close == copy.size()) {
            return false;
        }
        for (std::size_t i = close + 1; i < copy.size(); ++i) {
            if (!IsBlankOrBreak(copy[i])) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool IsParameterValue(const char* text) noexcept {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    return IsHeaderText(text) && (IsToken(text) || IsQuotedString(text));
}

bool IsMailboxAddress(const char* text) noexcept {
    if (text == nullptr || text[0] == '\0' || !IsHeaderText(text)) {
        return false;
    }
    std::size_t length = std::strlen(text);
    std::size_t at_count = 0;
    std::size_t at_position = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '@') {
            ++at_count;
            at_position = i;
        }
    }
    return at_count == 1 && at_position != 0 && at_position != length - 1;
}

bool IsUtf8MailboxAddress(const char* text) noexcept {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    const std::string_view address(text);
    bool wide = false;
    for (const char c : address) {
        const unsigned char octet = static_cast<unsigned char>(c);
        if (octet < 32 || octet == 127) {
            return false;
        }
        wide = wide || octet >= 128;
    }
    const std::size_t at = address.find('@');
    return wide && IsValidUtf8(address) && at != 0 && at != std::string_view::npos &&
           at != address.size() - 1 && address.find('@', at + 1) == std::string_view::npos;
}

namespace {

// RFC 5322 atext: letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~.
bool IsAtext(unsigned char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    for (const char* p = "!#$%&'*+-/=?^_`{|}~"; *p != '\0'; ++p) {
        if (c == static_cast<unsigned char>(*p)) {
            return true;
        }
    }
    return false;
}

bool IsDotAtomText(std::string_view text) noexcept {
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '.') {
            if (text[i + 1] == '.') {
                return false;
            }
        } else if (!IsAtext(c)) {
            return false;
        }
    }
    return true;
}

bool IsDomainLiteral(std::string_view text) noexcept {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsMessageIdWithoutBrackets(std::string_view text) noexcept {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view left = text.substr(0, at);
    const std::string_view right = text.substr(at + 1);
    return IsDotAtomText(left) && (IsDotAtomText(right) || IsDomainLiteral(right));
}

} // namespace xamo
