/*
 * Turns the octets of one framed IMAP response into views and a tree of values, without copying
 * them. Parse takes over the text and the literal spans, and a Parser walks the text with a single
 * position: Run reads the first words to tell continuation, status and data responses apart,
 * StatusText splits off a bracketed code, and Values calls itself for nested lists. The views
 * point into text_, so it must not change or move while they are in use; quoted strings are
 * shortened in place inside it. When parsing fails, Clear empties the views and the text alone
 * remains.
 */
#include "net/imap_response.h"

#include <utility>

namespace xamo {

namespace {

// ASCII only and independent of the locale, so octets above 0x7F compare by their exact value.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Lists nested deeper than this are refused (real responses nest a few levels; BODYSTRUCTURE
// of a deeply nested message a few dozen).
constexpr int kMaxDepth = 100;

// None means that the word is no status: after "*" it then becomes the name of a data response,
// and after a tag it makes Run refuse the response.
ImapStatus StatusWord(std::string_view word) {
    if (EqualsNoCase(word, "OK")) {
        return ImapStatus::Ok;
    }
    if (EqualsNoCase(word, "NO")) {
        return ImapStatus::No;
    }
    if (EqualsNoCase(word, "BAD")) {
        return ImapStatus::Bad;
    }
    if (EqualsNoCase(word, "PREAUTH")) {
        return ImapStatus::Preauth;
    }
    if (EqualsNoCase(word, "BYE")) {
        return ImapStatus::Bye;
    }
    return ImapStatus::None;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

// UINT32_MAX, 4294967295, has ten digits, so the length check refuses anything longer, and the
// sum, at most 9999999999, cannot overflow 64 bits. `number` is written on success alone, so a
// caller can pass a field and keep its default when the atom is not a number.
bool ImapValue::ToNumber(std::uint32_t& number) const noexcept {
    if (kind != Kind::Atom || text.empty() || text.size() > 10) {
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

bool ImapValue::IsAtom(std::string_view word) const noexcept {
    return kind == Kind::Atom && EqualsNoCase(text, word);
}

// One pass over the text: every octet is looked at once, so parsing takes time linear in the
// size of the response whatever its shape.
class ImapResponse::Parser {
public:
    // Points straight into the response's text_, which Parse has already put in its final place:
    // moving the string afterwards could leave data_ dangling.
    explicit Parser(ImapResponse& response)
        : r_(response), data_(&response.text_[0]), size_(response.text_.size()) {}

    // Decides the kind from the first octet or word. "* 23 EXISTS" gives number 23 and name
    // EXISTS, "* OK ready" gives status Ok and human text "ready", and "A1 NO [TRYCREATE] x" gives
    // tag A1, status No and code TRYCREATE.
    bool Run() {
        if (size_ == 0) {
            return false;
        }
        if (data_[0] == '+') {
            r_.kind_ = Kind::Continuation;
            pos_ = 1;
            if (pos_ < size_ && data_[pos_] == ' ') {
                ++pos_;
            }
            r_.human_text_ = RestOfLine();
            return true;
        }
        std::string_view first = Word();
        if (first.empty() || !Space()) {
            return false;
        }
        if (first == "*") {
            r_.kind_ = Kind::Untagged;
            std::string_view word = Word();
            if (word.empty()) {
                return false;
            }
            // Borrows ToNumber by dressing the word as an atom. A word that is not a number leaves
            // number_ at the 0 Clear gave it and is tried as a status, then kept as a name.
            ImapValue number_atom;
            number_atom.kind = ImapValue::Kind::Atom;
            number_atom.text = word;
            if (number_atom.ToNumber(r_.number_)) {
                r_.has_number_ = true;
                if (!Space()) {
                    return false;
                }
                r_.name_ = Word();
                if (r_.name_.empty()) {
                    return false;
                }
                return Values(r_.values_, 0, false);
            }
            r_.status_ = StatusWord(word);
            if (r_.status_ != ImapStatus::None) {
                return StatusText();
            }
            r_.name_ = word;
            return Values(r_.values_, 0, false);
        }
        r_.kind_ = Kind::Tagged;
        r_.tag_ = first;
        r_.status_ = StatusWord(Word());
        if (r_.status_ != ImapStatus::Ok && r_.status_ != ImapStatus::No &&
            r_.status_ != ImapStatus::Bad) {
            return false;
        }
        return StatusText();
    }

private:
    bool AtLineEnd() const { return pos_ >= size_ || data_[pos_] == '\r' || data_[pos_] == '\n'; }

    // Characters up to the next space or line end.
    std::string_view Word() {
        const std::size_t start = pos_;
        while (!AtLineEnd() && data_[pos_] != ' ') {
            ++pos_;
        }
        return std::string_view(data_ + start, pos_ - start);
    }

    bool Space() {
        if (pos_ < size_ && data_[pos_] == ' ') {
            ++pos_;
            return true;
        }
        return false;
    }

    std::string_view RestOfLine() {
        const std::size_t start = pos_;
        while (!AtLineEnd()) {
            ++pos_;
        }
        return std::string_view(data_ + start, pos_ - start);
    }

    // After OK, NO, BAD, PREAUTH or BYE: an optional "[CODE text]" and the human-readable text.
    bool StatusText() {
        if (AtLineEnd()) {
            return true; // some servers end a status response without any text
        }
        if (!Space()) {
            return false;
        }
        // For "[UIDNEXT 42] ok" the name runs to the space, giving code UIDNEXT, code text "42"
        // and human text "ok". Without a "]" before the line ends, pos_ stays on the "[" and the
        // whole remainder becomes human text.
        if (pos_ < size_ && data_[pos_] == '[') {
            const std::size_t open = pos_;
            std::size_t close = open + 1;
            while (close < size_ && data_[close] != ']' && data_[close] != '\r' &&
                   data_[close] != '\n') {
                ++close;
            }
            if (close < size_ && data_[close] == ']') {
                std::size_t name_end = open + 1;
                while (name_end < close && data_[name_end] != ' ') {
                    ++name_end;
                }
                r_.code_ = std::string_view(data_ + open + 1, name_end - open - 1);
                if (name_end < close) {
                    r_.code_text_ = std::string_view(data_ + name_end + 1, close - name_end - 1);
                }
                pos_ = close + 1;
                Space();
            }
        }
        r_.human_text_ = RestOfLine();
        return true;
    }

    // Values up to the end of the response (top level) or the closing parenthesis of a list.
    bool Values(std::vector<ImapValue>& out, int depth, bool in_list) {
        // Values may touch without a space, since an atom stops at a parenthesis or quote: "a(b)"
        // gives an atom and a list. Every pass consumes at least one octet or returns, so the loop
        // ends.
        for (;;) {
            while (pos_ < size_ && data_[pos_] == ' ') {
                ++pos_;
            }
            if (AtLineEnd()) {
                if (in_list) {
                    return false;
                }
                return LineEnd() && pos_ == size_;
            }
            const char c = data_[pos_];
            if (c == ')') {
                if (!in_list) {
                    return false;
                }
                ++pos_;
                return true;
            }
            out.emplace_back();
            // The reference stays valid during the recursion below, because a nested list appends
            // to value.items and never to `out`.
            ImapValue& value = out.back();
            if (c == '(') {
                // Checked before recursing, so the stack stays bounded however many parentheses
                // arrive. With depth 0 at the top level, 100 nested lists pass and the 101st is
                // refused.
                if (depth >= kMaxDepth) {
                    return false;
                }
                ++pos_;
                value.kind = ImapValue::Kind::List;
                if (!Values(value.items, depth + 1, true)) {
                    return false;
                }
            } else if (c == '"') {
                if (!Quoted(value)) {
                    return false;
                }
            } else if (c == '{' || (c == '~' && pos_ + 1 < size_ && data_[pos_ + 1] == '{')) {
                if (!Literal(value)) {
                    return false;
                }
            } else if (!Atom(value)) {
                return false;
            }
        }
    }

    bool LineEnd() {
        if (pos_ < size_ && data_[pos_] == '\r') {
            ++pos_;
        }
        if (pos_ < size_ && data_[pos_] == '\n') {
            ++pos_;
            return true;
        }
        return false;
    }

    // Undoes escapes by copying the string down over itself: `write` never passes pos_, so no
    // unread octet is overwritten. A received a\"b between the quotes becomes a"b, one octet
    // shorter, while the octets after the string keep their places, which the literal offsets
    // depend on.
    bool Quoted(ImapValue& value) {
        ++pos_;
        const std::size_t start = pos_;
        std::size_t write = pos_;
        for (;;) {
            if (pos_ >= size_) {
                return false;
            }
            char c = data_[pos_];
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                ++pos_;
                if (pos_ >= size_) {
                    return false;
                }
                c = data_[pos_];
            }
            if (c == '\r' || c == '\n') {
                return false;
            }
            data_[write++] = c;
            ++pos_;
        }
        ++pos_;
        value.kind = ImapValue::Kind::Quoted;
        value.text = std::string_view(data_ + start, write - start);
        return true;
    }

    // Reads an announcement such as {12}, {12+} or ~{12} and matches it with the next span the
    // reader recorded. Offset and size must both agree with the position reached here, so the
    // parser never takes octets the reader did not frame as a literal.
    bool Literal(ImapValue& value) {
        if (data_[pos_] == '~') {
            ++pos_;
        }
        ++pos_;
        std::uint64_t size = 0;
        std::size_t digits = 0;
        while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9' && digits < 20) {
            size = size * 10 + static_cast<std::uint64_t>(data_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        if (pos_ < size_ && data_[pos_] == '+') {
            ++pos_;
        }
        if (pos_ >= size_ || data_[pos_] != '}') {
            return false;
        }
        ++pos_;
        if (!LineEnd() || next_literal_ >= r_.literals_.size()) {
            return false;
        }
        const LiteralSpan& span = r_.literals_[next_literal_++];
        if (span.offset != pos_ || span.size != size) {
            return false;
        }
        value.kind = ImapValue::Kind::Literal;
        value.literal_size = size;
        value.diverted = span.diverted;
        // A diverted literal left no octets in the text, so pos_ stays where it is and the line
        // continues at once. A kept one is skipped by its size, whatever it contains, CR LF and
        // parentheses included.
        if (!span.diverted) {
            if (size > size_ - pos_) {
                return false;
            }
            value.text = std::string_view(data_ + pos_, static_cast<std::size_t>(size));
            pos_ += static_cast<std::size_t>(size);
        }
        return true;
    }

    // An atom, with any "[...]" section inside it taken whole ("BODY[HEADER.FIELDS (FROM)]<0>").
    bool Atom(ImapValue& value) {
        const std::size_t start = pos_;
        while (!AtLineEnd()) {
            const char c = data_[pos_];
            if (c == ' ' || c == '(' || c == ')' || c == '"') {
                break;
            }
            if (c == '[') {
                while (pos_ < size_ && data_[pos_] != ']') {
                    if (data_[pos_] == '\r' || data_[pos_] == '\n') {
                        return false;
                    }
                    ++pos_;
                }
                if (pos_ >= size_) {
                    return false;
                }
            }
            ++pos_;
        }
        if (pos_ == start) {
            return false;
        }
        value.text = std::string_view(data_ + start, pos_ - start);
        value.kind = EqualsNoCase(value.text, "NIL") ? ImapValue::Kind::Nil : ImapValue::Kind::Atom;
        return true;
    }

    ImapResponse& r_;
    char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    // Index of the next span to match; spans are used up in the order their announcements appear
    // in the text.
    std::size_t next_literal_ = 0;
};

// Leaves text_ and literals_ alone, since Parse keeps the text of a response it could not read.
void ImapResponse::Clear() noexcept {
    kind_ = Kind::Untagged;
    tag_ = {};
    status_ = ImapStatus::None;
    code_ = {};
    code_text_ = {};
    human_text_ = {};
    name_ = {};
    has_number_ = false;
    number_ = 0;
    values_.clear();
}

bool ImapResponse::Parse(std::string text, std::vector<LiteralSpan> literals) {
    Clear();
    text_ = std::move(text);
    literals_ = std::move(literals);
    if (text_.empty()) {
        return false;
    }
    Parser parser(*this);
    if (!parser.Run()) {
        // A response not understood says nothing: only its text stays.
        Clear();
        return false;
    }
    return true;
}

std::string_view ImapResponse::FirstLine() const noexcept {
    std::string_view text = text_;
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// Clear comes first, as the views would otherwise point into octets that now belong to the caller.
// A moved-from string holds an unspecified value, hence the explicit clear().
std::string ImapResponse::TakeText() noexcept {
    Clear();
    literals_.clear();
    std::string text = std::move(text_);
    text_.clear();
    return text;
}

} // namespace xamo
