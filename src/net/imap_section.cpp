#include "net/imap_section.h"

#include "net/imap_response.h"
#include "net/imap_syntax.h"

#include <cstdint>

namespace xamo::imap {

bool ParseSection(std::string_view text, std::string& section, bool& part_only) {
    std::string built;
    std::size_t parts = 0;
    bool word = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('.', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view piece = text.substr(pos, end - pos);
        const bool last = end == text.size();
        pos = end + 1;
        if (!last && pos == text.size()) {
            return false; // a dot at the end
        }
        std::uint32_t number = 0;
        if (!piece.empty() && piece[0] >= '1' && piece[0] <= '9' && Number(piece, number)) {
            if (++parts > kMaxSectionParts) {
                return false;
            }
        } else if (last && (EqualsNoCase(piece, "HEADER") || EqualsNoCase(piece, "TEXT") ||
                            (parts > 0 && EqualsNoCase(piece, "MIME")))) {
            word = true;
        } else {
            return false;
        }
        built += built.empty() ? "" : ".";
        if (word) {
            for (char c : piece) {
                built += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
        } else {
            built.append(piece);
        }
    }
    section = std::move(built);
    part_only = parts > 0 && !word;
    return true;
}

} // namespace xamo::imap
