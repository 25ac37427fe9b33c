#include "net/imap_syntax.h"

#include "codec/modified_utf7.h"
#include "net/imap_vocabulary.h"

#include <cstring>

namespace xamo::imap {

namespace {

constexpr NamedBit kMessageFlags[] = {
    {"\\Seen", imap::kFlagSeen},       {"\\Answered", imap::kFlagAnswered},
    {"\\Flagged", imap::kFlagFlagged}, {"\\Deleted", imap::kFlagDeleted},
    {"\\Draft", imap::kFlagDraft},     {"\\Recent", imap::kFlagRecent},
};

constexpr NamedBit kFolderAttributes[] = {
    {"\\Noselect", imap::kFolderNoselect},
    {"\\Noinferiors", imap::kFolderNoinferiors},
    {"\\HasChildren", imap::kFolderHasChildren},
    {"\\HasNoChildren", imap::kFolderHasNoChildren},
    {"\\Marked", imap::kFolderMarked},
    {"\\Unmarked", imap::kFolderUnmarked},
    {"\\NonExistent", imap::kFolderNonexistent},
    {"\\Subscribed", imap::kFolderSubscribed},
    {"\\All", imap::kFolderAll},
    {"\\Archive", imap::kFolderArchive},
    {"\\Drafts", imap::kFolderDrafts},
    {"\\Flagged", imap::kFolderFlagged},
    {"\\Junk", imap::kFolderJunk},
    {"\\Sent", imap::kFolderSent},
    {"\\Trash", imap::kFolderTrash},
};

template <std::size_t N> std::uint32_t BitsOf(const ImapValue& list, const NamedBit (&table)[N]) {
    std::uint32_t bits = 0;
    for (const ImapValue& item : list.items) {
        for (const NamedBit& entry : table) {
            if (item.IsAtom(entry.name)) {
                bits |= entry.bit;
            }
        }
    }
    return bits;
}

} // namespace

bool Date(const char* iso, std::string& out) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (std::strlen(iso) != 10 || iso[4] != '-' || iso[7] != '-') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < lengths[i]; ++j) {
            const char c = iso[starts[i] + j];
            if (c < '0' || c > '9') {
                return false;
            }
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    const int year = parts[0];
    const int month = parts[1];
    const int day = parts[2];
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) {
        return false;
    }
    out = std::to_string(day) + "-" + kMonths[month - 1] + "-" + std::string(iso, 4);
    return true;
}

std::string SequenceSet(const std::vector<std::uint32_t>& uids) {
    std::string set;
    std::size_t i = 0;
    while (i < uids.size()) {
        std::size_t j = i;
        while (j + 1 < uids.size() && uids[j] != UINT32_MAX && uids[j + 1] == uids[j] + 1) {
            ++j;
        }
        if (!set.empty()) {
            set += ',';
        }
        set += std::to_string(uids[i]);
        if (j > i) {
            set += ':' + std::to_string(uids[j]);
        }
        i = j + 1;
    }
    return set;
}

std::string FlagList(std::uint32_t flags) {
    std::string list = "(";
    for (const NamedBit& entry : kMessageFlags) {
        if ((flags & entry.bit) != 0 && entry.bit != imap::kFlagRecent) {
            if (list.size() > 1) {
                list += ' ';
            }
            list += entry.name;
        }
    }
    return list + ")";
}

std::uint32_t MessageFlags(const ImapValue& list) {
    return BitsOf(list, kMessageFlags);
}

std::uint32_t FolderAttributes(const ImapValue& list) {
    return BitsOf(list, kFolderAttributes);
}

std::optional<ImapValue> FetchItem(const ImapResponse& response, std::string_view name) {
    if (response.Values().empty() || !response.Values()[0].IsList()) {
        return std::nullopt;
    }
    const ImapValueList items = response.Values()[0].items;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].IsAtom(name)) {
            return items[i + 1];
        }
    }
    return std::nullopt;
}

UidState FetchUid(const ImapResponse& response, std::uint32_t& uid) {
    const std::optional<ImapValue> value = FetchItem(response, "UID");
    if (!value) {
        return UidState::Absent;
    }
    std::uint32_t number = 0;
    if (value->kind != ImapValue::Kind::Atom || !Number(value->text, number) || number == 0) {
        return UidState::Malformed;
    }
    uid = number;
    return UidState::Found;
}

UidState FetchText(const ImapResponse& response, std::uint32_t uid, std::string_view name,
                   std::optional<ImapValue>& value) {
    std::uint32_t got = 0;
    const UidState state = FetchUid(response, got);
    if (state != UidState::Found || got != uid) {
        return state == UidState::Malformed ? state : UidState::Absent;
    }
    value = FetchItem(response, name);
    if (!value || value->IsNil()) {
        return UidState::Absent;
    }
    return value->IsString() ? UidState::Found : UidState::Malformed;
}

bool Number(std::string_view text, std::uint32_t& number) noexcept {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) {
        return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

bool Number64(std::string_view text, std::uint64_t& number) noexcept {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    number = value;
    return true;
}

bool HasMalformedNumber(std::string_view response_text) noexcept {
    if (response_text.size() < 3 || response_text.compare(0, 2, "* ") != 0) {
        return false;
    }
    const char first = response_text[2];
    if (!(first >= '0' && first <= '9') && first != '-' && first != '+') {
        return false;
    }
    const std::size_t end = response_text.find_first_of(" \r\n", 2);
    std::uint32_t number = 0;
    return !Number(response_text.substr(2, end == std::string_view::npos ? end : end - 2), number);
}

bool HasEightBit(const char* text) noexcept {
    for (; text != nullptr && *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) > 0x7F) {
            return true;
        }
    }
    return false;
}

bool ValidFolderName(const char* folder) {
    std::string encoded;
    return folder != nullptr && *folder != '\0' && EncodeModifiedUtf7(folder, encoded);
}

} // namespace xamo::imap
