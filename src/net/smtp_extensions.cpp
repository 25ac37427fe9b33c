#include "net/smtp_extensions.h"

#include <cstring>

namespace xamo {

namespace {

bool SameKeyword(std::string_view keyword, std::string_view name) noexcept {
    if (keyword.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = keyword[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        if (lower != name[i]) {
            return false;
        }
    }
    return true;
}

// A SIZE parameter: decimal digits only, else no limit is known. A limit past what 64 bits hold
// is no limit at all in practice.
std::uint64_t SizeLimit(std::string_view parameters) noexcept {
    while (!parameters.empty() && parameters.front() == ' ') {
        parameters.remove_prefix(1);
    }
    std::uint64_t limit = 0;
    for (const char c : parameters) {
        if (c == ' ') {
            break;
        }
        if (c < '0' || c > '9') {
            return 0;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (limit > (UINT64_MAX - digit) / 10) {
            return 0;
        }
        limit = limit * 10 + digit;
    }
    return limit;
}

} // namespace

SmtpExtensions SmtpExtensions::FromEhloReply(std::string_view reply) noexcept {
    SmtpExtensions offered;
    // The first line names the server, not an extension.
    std::size_t line = reply.find("\r\n");
    while (line != std::string_view::npos && line + 2 < reply.size()) {
        const std::size_t start = line + 2;
        line = reply.find("\r\n", start);
        const std::size_t end = line == std::string_view::npos ? reply.size() : line;
        if (end < start + 4) {
            continue;
        }
        std::string_view text = reply.substr(start + 4, end - start - 4);
        const std::size_t space = text.find(' ');
        const std::string_view keyword = text.substr(0, space);
        const std::string_view parameters =
            space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (SameKeyword(keyword, "size")) {
            offered.size = true;
            offered.size_limit = SizeLimit(parameters);
        } else if (SameKeyword(keyword, "8bitmime")) {
            offered.eight_bit_mime = true;
        } else if (SameKeyword(keyword, "smtputf8")) {
            offered.smtp_utf8 = true;
        } else if (SameKeyword(keyword, "chunking")) {
            offered.chunking = true;
        } else if (SameKeyword(keyword, "binarymime")) {
            offered.binary_mime = true;
        } else if (SameKeyword(keyword, "dsn")) {
            offered.dsn = true;
        }
    }
    return offered;
}

} // namespace xamo
