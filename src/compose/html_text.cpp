#include "compose/html_text.h"

#include <cstdint>
#include <cstdlib>

namespace xamo {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool StartsWithName(std::string_view text, std::string_view name) {
    if (text.size() < name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (Lower(text[i]) != name[i]) {
            return false;
        }
    }
    return text.size() == name.size() || !((text[name.size()] >= 'a' && text[name.size()] <= 'z') ||
                                           (text[name.size()] >= 'A' && text[name.size()] <= 'Z') ||
                                           (text[name.size()] >= '0' && text[name.size()] <= '9'));
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes the character reference at `at` ("&..."), appending it; returns the characters used,
// 0 when it is none (the "&" then stands for itself).
std::size_t Reference(std::string_view html, std::size_t at, std::string& out) {
    const std::size_t end = html.find(';', at);
    if (end == std::string_view::npos || end - at > 10) {
        return 0;
    }
    const std::string name(html.substr(at + 1, end - at - 1));
    struct Named {
        const char* name;
        std::uint32_t code;
    };
    static const Named kNamed[] = {{"amp", '&'},   {"lt", '<'},     {"gt", '>'},
                                   {"quot", '"'},  {"apos", '\''},  {"nbsp", 0xA0},
                                   {"copy", 0xA9}, {"euro", 0x20AC}};
    if (!name.empty() && name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7 ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                std::string::npos) {
            return 0;
        }
        AppendUtf8(
            out, static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)));
        return end - at + 1;
    }
    for (const Named& named : kNamed) {
        if (name == named.name) {
            AppendUtf8(out, named.code);
            return end - at + 1;
        }
    }
    return 0;
}

} // namespace

std::string HtmlToText(std::string_view html) {
    std::string out;
    bool blank = false; // a blank is due before the next character on the line
    auto newline = [&] {
        blank = false;
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        // At most one empty line in a row.
        if (!(out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') &&
            !out.empty()) {
            out += '\n';
        }
    };
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t close = html.find('>', i);
            if (close == std::string_view::npos) {
                break;
            }
            std::string_view tag = html.substr(i + 1, close - i - 1);
            const bool end_tag = !tag.empty() && tag[0] == '/';
            if (end_tag) {
                tag.remove_prefix(1);
            }
            i = close + 1;
            if (!end_tag && (StartsWithName(tag, "script") || StartsWithName(tag, "style") ||
                             StartsWithName(tag, "head"))) {
                // Skip to the element's end tag.
                const std::string name = StartsWithName(tag, "script")  ? "</script"
                                         : StartsWithName(tag, "style") ? "</style"
                                                                        : "</head";
                std::size_t at = i;
                while (at < html.size()) {
                    if (html[at] == '<' && StartsWithName(html.substr(at), name)) {
                        break;
                    }
                    ++at;
                }
                const std::size_t end = html.find('>', at);
                i = end == std::string_view::npos ? html.size() : end + 1;
                continue;
            }
            if (StartsWithName(tag, "br") ||
                (end_tag && (StartsWithName(tag, "p") || StartsWithName(tag, "div") ||
                             StartsWithName(tag, "li") || StartsWithName(tag, "tr") ||
                             StartsWithName(tag, "h1") || StartsWithName(tag, "h2") ||
                             StartsWithName(tag, "h3") || StartsWithName(tag, "h4") ||
                             StartsWithName(tag, "table")))) {
                newline();
            } else if (!end_tag && (StartsWithName(tag, "p") || StartsWithName(tag, "div"))) {
                if (!out.empty() && out.back() != '\n') {
                    newline();
                }
            } else if (!end_tag && (StartsWithName(tag, "td") || StartsWithName(tag, "th"))) {
                blank = !out.empty() && out.back() != '\n';
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty() && out.back() != '\n';
            ++i;
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        if (c == '&') {
            const std::size_t used = Reference(html, i, out);
            if (used > 0) {
                i += used;
                continue;
            }
        }
        out += c;
        ++i;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

} // namespace xamo
