#include "net/imap_status_list.h"
#include "net/imap_vocabulary.h"

#include "net/imap_syntax.h"

namespace xamo::imap {

bool ReadStatusList(const ImapValue& value, ImapStatusItems& found) {
    if (!value.IsList() || value.items.size() % 2 != 0) {
        return false;
    }
    const ImapValueList list = value.items;
    for (std::size_t i = 0; i < list.size(); i += 2) {
        const ImapValue name = list[i];
        const ImapValue number = list[i + 1];
        if (name.kind != ImapValue::Kind::Atom || number.kind != ImapValue::Kind::Atom) {
            return false;
        }
        static const struct {
            const char* name;
            std::uint32_t bit;
            std::uint32_t ImapStatusItems::*field;
        } kNumbers[] = {
            {"MESSAGES", kStatusMessages, &ImapStatusItems::messages},
            {"UNSEEN", kStatusUnseen, &ImapStatusItems::unseen},
            {"UIDNEXT", kStatusUidNext, &ImapStatusItems::uid_next},
            {"UIDVALIDITY", kStatusUidValidity, &ImapStatusItems::uid_validity},
        };
        bool known = false;
        for (const auto& item : kNumbers) {
            if (EqualsNoCase(name.text, item.name)) {
                if (!Number(number.text, found.*item.field)) {
                    return false;
                }
                found.items |= item.bit;
                known = true;
            }
        }
        if (known) {
            continue;
        }
        std::uint64_t* wide = nullptr;
        std::uint32_t bit = 0;
        if (EqualsNoCase(name.text, "HIGHESTMODSEQ")) {
            wide = &found.highest_modseq;
            bit = kStatusHighestModseq;
        } else if (EqualsNoCase(name.text, "SIZE")) {
            wide = &found.size;
            bit = kStatusSize;
        }
        if (wide != nullptr) {
            if (!Number64(number.text, *wide)) {
                return false;
            }
            found.items |= bit;
        }
        // Any other item is an extension's, passed over.
    }
    return true;
}

} // namespace xamo::imap
