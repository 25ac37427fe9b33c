#include "net/imap_search_query.h"

#include "codec/charset_text.h"
#include "net/imap_command.h"
#include "net/imap_response.h"
#include "net/imap_syntax.h"

#include <string>
#include <utility>

namespace xamo {

namespace {

const char* const kBareKeys[] = {"ALL",       "ANSWERED", "DELETED",   "DRAFT", "FLAGGED",
                                 "NEW",       "OLD",      "RECENT",    "SEEN",  "UNANSWERED",
                                 "UNDELETED", "UNDRAFT",  "UNFLAGGED", "UNSEEN"};
const char* const kStringKeys[] = {"BCC", "BODY", "CC", "FROM", "SUBJECT", "TEXT", "TO"};
const char* const kDateKeys[] = {"BEFORE", "ON", "SINCE", "SENTBEFORE", "SENTON", "SENTSINCE"};

template <std::size_t N> const char* Find(const char* const (&names)[N], std::string_view word) {
    for (const char* name : names) {
        if (EqualsNoCase(word, name)) {
            return name;
        }
    }
    return nullptr;
}

// Characters of an atom that may stand in a field name or a keyword.
bool AtomText(std::string_view text, bool field_name) {
    if (text.empty() || text.size() > 200) {
        return false;
    }
    for (char c : text) {
        const unsigned char octet = static_cast<unsigned char>(c);
        if (octet <= 0x20 || octet >= 0x7F || c == '(' || c == ')' || c == '{' || c == '%' ||
            c == '*' || c == '"' || c == '\\' || c == ']' || (field_name && c == ':')) {
            return false;
        }
    }
    return true;
}

// "n", "n:m", "*", "n:*", ... separated by commas; numbers are UIDs (not 0, 32 bits).
bool UidSetText(std::string_view text) {
    if (text.empty() || text.size() > 10000) {
        return false;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = text.find(',', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view run = text.substr(pos, end - pos);
        const std::size_t colon = run.find(':');
        const std::string_view parts[2] = {run.substr(0, colon), colon == std::string_view::npos
                                                                     ? std::string_view("*")
                                                                     : run.substr(colon + 1)};
        for (std::string_view part : parts) {
            std::uint32_t uid = 0;
            if (part != "*" && (!imap::Number(part, uid) || uid == 0)) {
                return false;
            }
        }
        if (end == text.size()) {
            return true;
        }
        pos = end + 1;
    }
}

class Parser {
public:
    Parser(std::string_view text, ImapSearchQuery& out) : text_(text), out_(out) {}

    bool Query() {
        Skip();
        if (pos_ == text_.size()) {
            return false;
        }
        while (pos_ < text_.size()) {
            if (!Key(0)) {
                return false;
            }
            Skip();
        }
        return true;
    }

private:
    void Skip() {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }
    // The next word or string; false at the end or at a parenthesis.
    bool Value(std::string& value) {
        Skip();
        value.clear();
        if (pos_ == text_.size() || text_[pos_] == '(' || text_[pos_] == ')') {
            return false;
        }
        if (text_[pos_] == '"') {
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != '"') {
                if (text_[pos_] == '\\') {
                    ++pos_;
                    if (pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\')) {
                        return false;
                    }
                }
                value += text_[pos_++];
            }
            if (pos_ == text_.size()) {
                return false; // no closing quote
            }
            ++pos_;
        } else {
            while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '(' &&
                   text_[pos_] != ')' && text_[pos_] != '"') {
                value += text_[pos_++];
            }
        }
        return value.find('\0') == std::string::npos && IsValidUtf8(value);
    }
    void Add(ImapSearchToken::Kind kind, std::string text) {
        out_.tokens.push_back({kind, std::move(text)});
    }
    bool Key(std::size_t depth) {
        if (depth > kMaxSearchDepth || ++keys_ > kMaxSearchKeys) {
            return false;
        }
        Skip();
        if (pos_ < text_.size() && text_[pos_] == '(') {
            ++pos_;
            Add(ImapSearchToken::Kind::Open, "(");
            Skip();
            if (pos_ < text_.size() && text_[pos_] == ')') {
                return false; // an empty group
            }
            while (pos_ < text_.size() && text_[pos_] != ')') {
                if (!Key(depth + 1)) {
                    return false;
                }
                Skip();
            }
            if (pos_ == text_.size()) {
                return false;
            }
            ++pos_;
            Add(ImapSearchToken::Kind::Close, ")");
            return true;
        }
        std::string word;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            return false; // a string where a key must stand
        }
        if (!Value(word)) {
            return false;
        }
        if (const char* name = Find(kBareKeys, word)) {
            Add(ImapSearchToken::Kind::Word, name);
            return true;
        }
        std::string value;
        if (const char* name = Find(kStringKeys, word)) {
            if (!Value(value)) {
                return false;
            }
            Add(ImapSearchToken::Kind::Word, name);
            Note(value);
            Add(ImapSearchToken::Kind::String, std::move(value));
            return true;
        }
        if (const char* name = Find(kDateKeys, word)) {
            std::string date;
            if (!Value(value) || !imap::Date(value.c_str(), date)) {
                return false;
            }
            Add(ImapSearchToken::Kind::Word, name);
            Add(ImapSearchToken::Kind::Word, date);
            return true;
        }
        if (EqualsNoCase(word, "HEADER")) {
            std::string field;
            if (!Value(field) || !AtomText(field, true) || !Value(value)) {
                return false;
            }
            Add(ImapSearchToken::Kind::Word, "HEADER");
            Add(ImapSearchToken::Kind::String, std::move(field));
            Note(value);
            Add(ImapSearchToken::Kind::String, std::move(value));
            return true;
        }
        if (EqualsNoCase(word, "KEYWORD") || EqualsNoCase(word, "UNKEYWORD")) {
            if (!Value(value) || !AtomText(value, false) || value[0] == '\\') {
                return false;
            }
            Add(ImapSearchToken::Kind::Word,
                EqualsNoCase(word, "KEYWORD") ? "KEYWORD" : "UNKEYWORD");
            Add(ImapSearchToken::Kind::Word, std::move(value));
            return true;
        }
        if (EqualsNoCase(word, "LARGER") || EqualsNoCase(word, "SMALLER")) {
            std::uint32_t number = 0;
            if (!Value(value) || !imap::Number(value, number)) {
                return false;
            }
            Add(ImapSearchToken::Kind::Word, EqualsNoCase(word, "LARGER") ? "LARGER" : "SMALLER");
            Add(ImapSearchToken::Kind::Word, std::to_string(number));
            return true;
        }
        if (EqualsNoCase(word, "MODSEQ")) {
            std::uint64_t number = 0;
            if (!Value(value) || !imap::Number64(value, number)) {
                return false;
            }
            Add(ImapSearchToken::Kind::Word, "MODSEQ");
            Add(ImapSearchToken::Kind::Word, std::to_string(number));
            return true;
        }
        if (EqualsNoCase(word, "UID")) {
            if (!Value(value) || !UidSetText(value)) {
                return false;
            }
            Add(ImapSearchToken::Kind::Word, "UID");
            Add(ImapSearchToken::Kind::Word, std::move(value));
            return true;
        }
        if (EqualsNoCase(word, "NOT")) {
            Add(ImapSearchToken::Kind::Word, "NOT");
            return Key(depth + 1);
        }
        if (EqualsNoCase(word, "OR")) {
            Add(ImapSearchToken::Kind::Word, "OR");
            return Key(depth + 1) && Key(depth + 1);
        }
        return false;
    }
    void Note(const std::string& value) {
        for (char c : value) {
            if (static_cast<unsigned char>(c) > 0x7F) {
                out_.eight_bit = true;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t keys_ = 0;
    ImapSearchQuery& out_;
};

} // namespace

bool ParseSearchQuery(std::string_view text, ImapSearchQuery& query) {
    ImapSearchQuery found;
    Parser parser(text, found);
    if (!parser.Query()) {
        return false;
    }
    query = std::move(found);
    return true;
}

void AddSearchKeys(ImapCommand& command, const ImapSearchQuery& query) {
    for (const ImapSearchToken& token : query.tokens) {
        switch (token.kind) {
        case ImapSearchToken::Kind::Word:
            command.Word(token.text);
            break;
        case ImapSearchToken::Kind::String:
            command.String(token.text);
            break;
        case ImapSearchToken::Kind::Open:
            command.OpenList();
            break;
        case ImapSearchToken::Kind::Close:
            command.CloseList();
            break;
        }
    }
}

} // namespace xamo
