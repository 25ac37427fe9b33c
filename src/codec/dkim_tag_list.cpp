#include "codec/dkim_tag_list.h"

namespace xamo {

namespace {

bool IsFoldingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameChar(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9') || c == '_';
}

// tval octets: visible characters but ";", plus blanks and folding inside a value.
bool IsValueChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x7E && c != ';') || IsFoldingSpace(c);
}

std::string_view Trim(std::string_view text, std::size_t& offset) {
    std::size_t first = 0;
    while (first < text.size() && IsFoldingSpace(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && IsFoldingSpace(text[last - 1])) {
        --last;
    }
    offset += first;
    return text.substr(first, last - first);
}

} // namespace

bool ParseDkimTagList(std::string_view text, std::vector<DkimTag>& tags) {
    tags.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::size_t offset = start;
        const std::string_view tag_text = Trim(text.substr(start, end - start), offset);
        if (!tag_text.empty()) {
            const std::size_t equals = tag_text.find('=');
            if (equals == std::string_view::npos) {
                return false;
            }
            std::size_t name_offset = offset;
            const std::string_view name = Trim(tag_text.substr(0, equals), name_offset);
            if (name.empty() || !IsAlpha(name[0])) {
                return false;
            }
            for (char c : name) {
                if (!IsNameChar(c)) {
                    return false;
                }
            }
            std::size_t value_offset = offset + equals + 1;
            const std::string_view value = Trim(tag_text.substr(equals + 1), value_offset);
            for (char c : value) {
                if (!IsValueChar(c)) {
                    return false;
                }
            }
            if (FindDkimTag(tags, name) != nullptr) {
                return false;
            }
            tags.push_back(DkimTag{std::string(name), std::string(value), value_offset,
                                   value_offset + value.size()});
        }
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    return true;
}

const DkimTag* FindDkimTag(const std::vector<DkimTag>& tags, std::string_view name) noexcept {
    for (const DkimTag& tag : tags) {
        if (tag.name == name) {
            return &tag;
        }
    }
    return nullptr;
}

std::string WithoutWhitespace(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (!IsFoldingSpace(c)) {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitDkimList(std::string_view value, char separator) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (true) {
        std::size_t end = value.find(separator, start);
        if (end == std::string_view::npos) {
            end = value.size();
        }
        std::size_t offset = 0;
        entries.emplace_back(Trim(value.substr(start, end - start), offset));
        if (end == value.size()) {
            break;
        }
        start = end + 1;
    }
    return entries;
}

} // namespace xamo
