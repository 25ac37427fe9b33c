#include "parse/address_list.h"

#include "codec/header_text.h"
#include "core/text_buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace xamo {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Every scanner below walks forward and tracks whether the current character is
// escaped (preceded by an odd number of backslashes). Each stretch it is given
// starts right after a character that is not a backslash (or at the start of
// the field), so the escape state at its first character is "not escaped".

// At an unescaped double quote or "[" at `pos`: the position of the matching
// unescaped closing quote or "]", or the stretch's length when there is none.
std::size_t SkipQuotedPart(std::string_view s, std::size_t pos) {
    const char closer = s[pos] == '"' ? '"' : ']';
    bool escaped = false;
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (!escaped && c == closer) {
            return i;
        }
        escaped = !escaped && c == '\\';
    }
    return s.size();
}

// The first unescaped `target` in `s` from `from`, stepping over quoted strings
// and domain literals; kNone when there is none.
std::size_t FindOutsideQuotes(std::string_view s, std::size_t from, char target) {
    bool escaped = false;
    for (std::size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (!escaped && c == target) {
            return i;
        }
        if (!escaped && (c == '"' || c == '[')) {
            i = SkipQuotedPart(s, i);
            escaped = false;
            continue;
        }
        escaped = !escaped && c == '\\';
    }
    return kNone;
}

// Deletes the backslash of every backslash-character pair, left to right.
void RemoveEscapesIn(std::string& text) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        text[out++] = text[i];
    }
    text.resize(out);
}

void TrimSpacesIn(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    std::size_t last = text.find_last_not_of(' ');
    text.erase(last + 1);
    text.erase(0, first); // in place: no second copy of a long text
}

// A display name or group name: quote marks dropped, escapes resolved, trimmed
// and decoded, up to the first NUL (a display name is a C text). Empty or null
// when nothing is left. The name is built in one block, which is the result
// itself when it holds no encoded word, so that a name of any length costs one
// copy of itself. With `to_utf8` the name is decoded to UTF-8 (DecodeHeaderTextToUtf8).
TextBuffer ReadPhrase(std::string_view s, bool to_utf8) {
    TextBuffer text;
    if (!text.Allocate(s.size())) {
        return text;
    }
    char* out = text.Data();
    std::size_t length = 0;
    bool escaped = false;
    for (char c : s) {
        if (!(c == '"' && !escaped)) {
            out[length++] = c;
        }
        escaped = !escaped && c == '\\';
    }
    out[length] = '\0';
    RemoveEscapes(out);
    text.Truncate(std::strlen(out));
    text.TrimLeft();
    text.TrimRight();
    if (to_utf8 && text.Length() > 0) {
        std::string utf8;
        bool charset_unknown = false;
        if (!DecodeHeaderTextToUtf8(utf8, text.Chars(), charset_unknown)) {
            return TextBuffer();
        }
        return TextBuffer(utf8.c_str());
    }
    if (text.Length() == 0 || std::strstr(text.Chars(), "=?") == nullptr) {
        return text; // decoding would copy it unchanged
    }
    TextBuffer decoded;
    if (!DecodeHeaderText(decoded, text.Chars()) || decoded.Chars() == nullptr) {
        return TextBuffer();
    }
    decoded.Truncate(std::strlen(decoded.Chars()));
    return decoded;
}

// A bare address (local part "@" domain): quote marks dropped except inside a domain literal,
// escapes resolved, trimmed.
std::string ReadAddress(std::string_view s) {
    std::string text;
    text.reserve(s.size());
    bool escaped = false;
    bool in_quotes = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!escaped && c == '"') {
            in_quotes = !in_quotes;
            escaped = false;
            continue;
        }
        if (!escaped && !in_quotes && c == '[') {
            std::size_t close = SkipQuotedPart(s, i);
            std::size_t stop = close < s.size() ? close + 1 : s.size();
            text.append(s.data() + i, stop - i);
            i = stop - 1;
            escaped = false;
            continue;
        }
        text.push_back(c);
        escaped = !escaped && c == '\\';
    }
    RemoveEscapesIn(text);
    TrimSpacesIn(text);
    return text;
}

void ReadMailbox(std::string_view s, Mailbox& mailbox, bool to_utf8) {
    mailbox.Clear();
    if (s.empty()) {
        return;
    }
    std::size_t address_start = 0;
    std::size_t lt = FindOutsideQuotes(s, 0, '<');
    if (lt != kNone) {
        if (lt > 0) {
            TextBuffer name = ReadPhrase(s.substr(0, lt), to_utf8);
            if (name.Length() > 0) {
                mailbox.TakeDisplayName(std::move(name));
            }
        }
        address_start = lt + 1;
    }
    std::string_view rest = s.substr(address_start);
    std::size_t gt = FindOutsideQuotes(rest, 0, '>');
    std::string address = ReadAddress(gt == kNone ? rest : rest.substr(0, gt));
    if (!address.empty()) {
        mailbox.SetAddress(address.c_str());
    }
}

bool HasContent(const Mailbox& mailbox) {
    return mailbox.Address() != nullptr || mailbox.DisplayName() != nullptr;
}

void ReadGroup(std::string_view s, MailboxGroup& group, bool to_utf8) {
    group.SetName("");
    group.ClearMembers();
    std::size_t members_start = 0;
    std::size_t colon = FindOutsideQuotes(s, 0, ':');
    if (colon != kNone) {
        TextBuffer name = ReadPhrase(s.substr(0, colon), to_utf8);
        if (name.Length() > 0) {
            group.TakeName(std::move(name));
        }
        members_start = colon + 1;
    }
    std::size_t semicolon = FindOutsideQuotes(s, members_start, ';');
    std::string_view members =
        s.substr(members_start, semicolon == kNone ? kNone : semicolon - members_start);
    std::size_t piece_start = 0;
    while (piece_start <= members.size()) {
        std::size_t comma = FindOutsideQuotes(members, piece_start, ',');
        std::size_t piece_end = comma == kNone ? members.size() : comma;
        Mailbox mailbox;
        ReadMailbox(members.substr(piece_start, piece_end - piece_start), mailbox, to_utf8);
        if (HasContent(mailbox)) {
            group.AppendMember(mailbox);
        }
        if (comma == kNone) {
            break;
        }
        piece_start = comma + 1;
    }
}

// The stretch [start, end] of a field text, with the position rules of the
// stretch readers: negative positions count as their absolute value; an empty
// view when nothing is to be read.
bool Stretch(const FieldText& text, int start, int end, std::string_view& out) {
    if (text.IsNull()) {
        return false;
    }
    long long first = std::llabs(static_cast<long long>(start));
    long long last = std::llabs(static_cast<long long>(end));
    long long length = static_cast<long long>(text.Length());
    if (first >= length || last >= length || first > last) {
        return false;
    }
    out = std::string_view(text.Chars() + first, static_cast<std::size_t>(last - first + 1));
    return true;
}

} // namespace

std::int32_t AddressList::CountWithGroups(bool with_groups) const noexcept {
    std::int64_t count = static_cast<std::int64_t>(mailboxes_.size());
    if (with_groups) {
        for (const MailboxGroup& group : groups_) {
            count += group.MemberCount();
        }
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

const Mailbox* AddressList::MailboxAt(std::int32_t index, bool with_groups) const noexcept {
    if (index < 0) {
        return nullptr;
    }
    std::size_t position = static_cast<std::size_t>(index);
    if (position < mailboxes_.size()) {
        return &mailboxes_[position];
    }
    if (!with_groups) {
        return nullptr;
    }
    position -= mailboxes_.size();
    for (const MailboxGroup& group : groups_) {
        std::size_t members = group.Members().size();
        if (position < members) {
            return &group.Members()[position];
        }
        position -= members;
    }
    return nullptr;
}

void AddressList::Clear() noexcept {
    mailboxes_.clear();
    groups_.clear();
}

bool AddressList::AppendMailbox(const Mailbox& mailbox) noexcept {
    try {
        mailboxes_.push_back(mailbox);
        return true;
    } catch (...) {
        return false;
    }
}

bool AddressList::AppendMailbox(Mailbox&& mailbox) noexcept {
    try {
        mailboxes_.push_back(std::move(mailbox));
        return true;
    } catch (...) {
        return false;
    }
}

bool AddressList::AppendGroup(MailboxGroup&& group) noexcept {
    try {
        groups_.push_back(std::move(group));
        return true;
    } catch (...) {
        return false;
    }
}

bool AddressList::AppendGroup(const MailboxGroup& group) noexcept {
    try {
        groups_.push_back(group);
        return true;
    } catch (...) {
        return false;
    }
}

void ParseMailbox(const FieldText& text, int start, int end, Mailbox& mailbox) noexcept {
    mailbox.Clear();
    std::string_view stretch;
    if (!Stretch(text, start, end, stretch)) {
        return;
    }
    try {
        ReadMailbox(stretch, mailbox, false);
    } catch (...) {
        // An allocation failed: the mailbox keeps what was read so far.
    }
}

void ParseGroup(const FieldText& text, int start, int end, MailboxGroup& group) noexcept {
    group.SetName("");
    group.ClearMembers();
    std::string_view stretch;
    if (!Stretch(text, start, end, stretch)) {
        return;
    }
    try {
        ReadGroup(stretch, group, false);
    } catch (...) {
    }
}

void ParseAddressList(AddressList& list, bool names_to_utf8) noexcept {
    list.Clear();
    FieldText& working = list.WorkingText();
    if (working.IsNull()) {
        return;
    }
    working.CleanFieldBody();
    ParseCleanAddressList(list, working.View(), names_to_utf8);
}

void ParseCleanAddressList(AddressList& list, std::string_view s, bool names_to_utf8) noexcept {
    list.Clear();
    if (s.empty()) {
        return;
    }
    // One pass over the cleaned text. Each element ends at an unescaped comma
    // outside quoted strings and domain literals; after a group's colon the scan
    // runs on to the group's ";" regardless of quotes, so the members' commas do
    // not end the element.
    auto read_element = [&](std::string_view element, bool as_group) {
        if (element.empty()) {
            return;
        }
        if (as_group) {
            MailboxGroup group;
            ReadGroup(element, group, names_to_utf8);
            if (group.IsWorthKeeping()) {
                list.AppendGroup(std::move(group));
            }
        } else {
            Mailbox mailbox;
            ReadMailbox(element, mailbox, names_to_utf8);
            if (HasContent(mailbox)) {
                list.AppendMailbox(std::move(mailbox));
            }
        }
    };
    try {
        std::size_t element_start = 0;
        bool in_group = false;
        bool escaped = false;
        std::size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (!escaped && (c == '"' || c == '[')) {
                i = SkipQuotedPart(s, i) + 1;
                escaped = false;
                continue;
            }
            if (!escaped && c == ':') {
                in_group = true;
                bool inner_escaped = false;
                std::size_t j = i + 1;
                for (; j < s.size(); ++j) {
                    if (!inner_escaped && s[j] == ';') {
                        break;
                    }
                    inner_escaped = !inner_escaped && s[j] == '\\';
                }
                i = j + 1;
                escaped = false;
                continue;
            }
            if (!escaped && c == ',') {
                read_element(s.substr(element_start, i - element_start), in_group);
                element_start = i + 1;
                while (element_start < s.size() && s[element_start] == ' ') {
                    ++element_start;
                }
                in_group = false;
                escaped = false;
                i = element_start;
                continue;
            }
            escaped = !escaped && c == '\\';
            ++i;
        }
        if (element_start < s.size()) {
            read_element(s.substr(element_start), in_group);
        }
    } catch (...) {
        // An allocation failed: the list keeps what was read so far.
    }
}

} // namespace xamo
