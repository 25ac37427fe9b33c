#include "codec/dkim_canonical.h"

#include "core/header_field.h"

namespace xamo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends `text` with every CR LF removed and each run of blanks made one space; blanks at the
// start and end are dropped.
void AppendCompressed(std::string& out, std::string_view text, bool unfold) {
    bool pending_space = false;
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (unfold && (c == '\r' || c == '\n')) {
            continue;
        }
        if (IsBlank(c)) {
            pending_space = true;
            continue;
        }
        if (pending_space && any) {
            out += ' ';
        }
        pending_space = false;
        any = true;
        out += c;
    }
}

} // namespace

std::string CanonicalDkimHeader(std::string_view field, DkimCanonicalization form) {
    std::string out;
    if (form == DkimCanonicalization::Simple) {
        out.reserve(field.size() + 2);
        out.append(field);
        out += "\r\n";
        return out;
    }
    const std::size_t colon = field.find(':');
    std::string_view name = field.substr(0, colon);
    while (!name.empty() && IsBlank(name.back())) {
        name.remove_suffix(1);
    }
    while (!name.empty() && IsBlank(name.front())) {
        name.remove_prefix(1);
    }
    out.reserve(field.size() + 2);
    for (char c : name) {
        out += Lower(c);
    }
    out += ':';
    if (colon != std::string_view::npos) {
        AppendCompressed(out, field.substr(colon + 1), true);
    }
    out += "\r\n";
    return out;
}

std::string CanonicalDkimBody(std::string_view body, DkimCanonicalization form) {
    std::string out;
    out.reserve(body.size() + 2);
    // Empty lines are held back until a line with content follows, so that those at the end
    // are dropped.
    std::size_t held_empty = 0;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find("\r\n", start);
        const std::size_t next = end == std::string_view::npos ? body.size() : end + 2;
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view line = body.substr(start, end - start);
        start = next;
        if (form == DkimCanonicalization::Simple) {
            if (line.empty()) {
                ++held_empty;
                continue;
            }
            for (; held_empty > 0; --held_empty) {
                out += "\r\n";
            }
            out.append(line);
        } else if (!line.empty() && line.find('\t') == std::string_view::npos &&
                   line.find("  ") == std::string_view::npos && line.back() != ' ') {
            // Already canonical (the usual line): taken whole.
            for (; held_empty > 0; --held_empty) {
                out += "\r\n";
            }
            out.append(line);
        } else {
            std::string compressed;
            // Blanks at the start of a line stay (as one space); those at the end go.
            std::size_t first = 0;
            while (first < line.size() && IsBlank(line[first])) {
                ++first;
            }
            if (first > 0 && first < line.size()) {
                compressed += ' ';
            }
            AppendCompressed(compressed, line.substr(first), false);
            if (compressed.empty()) {
                ++held_empty;
                continue;
            }
            for (; held_empty > 0; --held_empty) {
                out += "\r\n";
            }
            out += compressed;
        }
        out += "\r\n";
    }
    if (out.empty() && form == DkimCanonicalization::Simple) {
        out = "\r\n";
    }
    return out;
}

std::string CanonicalDkimHeaders(const std::vector<RawHeaderField>& fields,
                                 const std::vector<std::string>& names, DkimCanonicalization form) {
    std::string out;
    std::vector<bool> taken(fields.size(), false);
    for (const std::string& name : names) {
        for (std::size_t i = fields.size(); i > 0; --i) {
            if (!taken[i - 1] && NamesEqual(fields[i - 1].name, name)) {
                taken[i - 1] = true;
                out += CanonicalDkimHeader(fields[i - 1].text, form);
                break;
            }
        }
    }
    return out;
}

} // namespace xamo
