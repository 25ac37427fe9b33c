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

// Nodes a response keeps room for between responses (the rest is given back).
constexpr std::size_t kKeptNodes = 4096;

// A word that is meant as a number: it starts with a digit, or with a sign and a digit.
bool LooksLikeNumber(std::string_view word) {
    const std::size_t at = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    return at < word.size() && word[at] >= '0' && word[at] <= '9';
}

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

bool ParseImapNumber(std::string_view digits, std::uint32_t& number) noexcept {
    if (digits.empty()) {
        return false;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        const std::uint32_t digit = static_cast<std::uint32_t>(c - '0');
        if (value > (UINT32_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    number = value;
    return true;
}

bool ImapValue::ToNumber(std::uint32_t& number) const noexcept {
    return kind == Kind::Atom && ParseImapNumber(text, number);
}

bool ImapValue::IsAtom(std::string_view word) const noexcept {
    return kind == Kind::Atom && EqualsNoCase(text, word);
}

static_assert(sizeof(ImapValueNode) == 8, "a parsed value is stored in 8 octets");

// One pass over the text: every octet is looked at once, so parsing takes time linear in the
// size of the response whatever its shape. Values are pushed onto values_ as they come; when a
// list ends, its items move from there to items_ in one block and the list takes their place,
// so at the end values_ holds the values of the top level.
class ImapResponse::Parser {
public:
    // Points straight into the response's text_, which Parse has already put in its final place:
    // moving the string afterwards could leave data_ dangling.
    explicit Parser(ImapResponse& response)
        : r_(response), data_(&response.text_[0]), size_(response.text_.size()) {}

    bool Run() {
        if (size_ == 0) {
            return Fail(Fault::NotUnderstood);
        }
        if (size_ > UINT32_MAX) {
            return Fail(Fault::TooManyValues); // offsets are kept in 32 bits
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
            return Fail(Fault::NotUnderstood);
        }
        if (first == "*") {
            r_.kind_ = Kind::Untagged;
            std::string_view word = Word();
            if (word.empty()) {
                return Fail(Fault::NotUnderstood);
            }
            if (LooksLikeNumber(word)) {
                if (!ParseImapNumber(word, r_.number_)) {
                    return Fail(Fault::BadNumber);
                }
                r_.has_number_ = true;
                if (!Space()) {
                    return Fail(Fault::NotUnderstood);
                }
                r_.name_ = Word();
                if (r_.name_.empty()) {
                    return Fail(Fault::NotUnderstood);
                }
                return Values();
            }
            r_.status_ = StatusWord(word);
            if (r_.status_ != ImapStatus::None) {
                return StatusText();
            }
            r_.name_ = word;
            return Values();
        }
        r_.kind_ = Kind::Tagged;
        r_.tag_ = first;
        r_.status_ = StatusWord(Word());
        if (r_.status_ != ImapStatus::Ok && r_.status_ != ImapStatus::No &&
            r_.status_ != ImapStatus::Bad) {
            return Fail(Fault::NotUnderstood);
        }
        return StatusText();
    }

private:
    bool Fail(Fault fault) {
        r_.fault_ = fault;
        return false;
    }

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
            return Fail(Fault::NotUnderstood);
        }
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

    // Makes room for one more node in `nodes`, growing it by doubling but never past the most
    // values a response may hold.
    static void Room(std::vector<ImapValueNode>& nodes) {
        if (nodes.size() == nodes.capacity()) {
            std::size_t grown = nodes.capacity() < 32 ? 64 : nodes.capacity() * 2;
            nodes.reserve(grown < kMaxValues ? grown : kMaxValues);
        }
    }

    bool Push(ImapValue::Kind kind, std::size_t first, std::size_t size) {
        if (created_ == kMaxValues || size > ImapValueNode::kMaxSize) {
            return Fail(Fault::TooManyValues);
        }
        ++created_;
        Room(r_.values_);
        ImapValueNode node;
        node.first = static_cast<std::uint32_t>(first);
        node.size_kind = static_cast<std::uint32_t>(size) << 3 | static_cast<std::uint32_t>(kind);
        r_.values_.push_back(node);
        return true;
    }

    // The items of the innermost open list move to items_; the list itself takes their place.
    void CloseList(std::size_t start) {
        std::vector<ImapValueNode>& values = r_.values_;
        std::vector<ImapValueNode>& items = r_.items_;
        const std::size_t count = values.size() - start;
        const std::size_t first = items.size();
        if (items.capacity() - first < count) {
            std::size_t grown = items.capacity() < 32 ? 64 : items.capacity() * 2;
            if (grown < first + count) {
                grown = first + count;
            }
            items.reserve(grown < kMaxValues ? grown : kMaxValues);
        }
        items.insert(items.end(), values.begin() + static_cast<std::ptrdiff_t>(start),
                     values.end());
        values.resize(start);
        ImapValueNode node;
        node.first = static_cast<std::uint32_t>(first);
        node.size_kind = static_cast<std::uint32_t>(count) << 3 |
                         static_cast<std::uint32_t>(ImapValue::Kind::List);
        Room(values); // an empty list has no item whose place it could take
        values.push_back(node);
    }

    // Values up to the end of the response, lists nested up to kMaxDepth.
    bool Values() {
        std::size_t open[kMaxDepth]; // where the items of each open list start in values_
        int depth = 0;
        for (;;) {
            while (pos_ < size_ && data_[pos_] == ' ') {
                ++pos_;
            }
            if (AtLineEnd()) {
                if (depth > 0 || !LineEnd() || pos_ != size_) {
                    return Fail(Fault::NotUnderstood);
                }
                return true;
            }
            const char c = data_[pos_];
            if (c == ')') {
                if (depth == 0) {
                    return Fail(Fault::NotUnderstood);
                }
                ++pos_;
                CloseList(open[--depth]);
                continue;
            }
            if (c == '(') {
                if (depth >= kMaxDepth) {
                    return Fail(Fault::NotUnderstood);
                }
                // A list is counted when it opens, so that the count bounds what values_ and
                // items_ hold together at any time.
                if (created_ == kMaxValues) {
                    return Fail(Fault::TooManyValues);
                }
                ++created_;
                ++pos_;
                open[depth++] = r_.values_.size();
                continue;
            }
            bool ok;
            if (c == '"') {
                ok = Quoted();
            } else if (c == '{' || (c == '~' && pos_ + 1 < size_ && data_[pos_ + 1] == '{')) {
                ok = Literal();
            } else {
                ok = Atom();
            }
            if (!ok) {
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

    bool Quoted() {
        ++pos_;
        const std::size_t start = pos_;
        std::size_t write = pos_;
        for (;;) {
            if (pos_ >= size_) {
                return Fail(Fault::NotUnderstood);
            }
            char c = data_[pos_];
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                ++pos_;
                if (pos_ >= size_) {
                    return Fail(Fault::NotUnderstood);
                }
                c = data_[pos_];
            }
            if (c == '\r' || c == '\n') {
                return Fail(Fault::NotUnderstood);
            }
            data_[write++] = c;
            ++pos_;
        }
        ++pos_;
        return Push(ImapValue::Kind::Quoted, start, write - start);
    }

    bool Literal() {
        if (data_[pos_] == '~') {
            ++pos_;
        }
        ++pos_;
        if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) {
            return Fail(Fault::BadNumber);
        }
        std::uint64_t size = 0;
        std::size_t digits = 0;
        while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') {
            const std::uint64_t digit = static_cast<std::uint64_t>(data_[pos_] - '0');
            if (size > (UINT64_MAX - digit) / 10) {
                return Fail(Fault::BadNumber);
            }
            size = size * 10 + digit;
            ++pos_;
            ++digits;
        }
        if (digits == 0) {
            return Fail(Fault::NotUnderstood);
        }
        if (pos_ < size_ && data_[pos_] == '+') {
            ++pos_;
        }
        if (pos_ >= size_ || data_[pos_] != '}') {
            return Fail(Fault::NotUnderstood);
        }
        ++pos_;
        if (!LineEnd() || next_literal_ >= r_.literals_.size()) {
            return Fail(Fault::NotUnderstood);
        }
        const std::size_t index = next_literal_++;
        const LiteralSpan& span = r_.literals_[index];
        if (span.offset != pos_ || span.size != size) {
            return Fail(Fault::NotUnderstood);
        }
        if (!span.diverted) {
            if (size > size_ - pos_) {
                return Fail(Fault::NotUnderstood);
            }
            pos_ += static_cast<std::size_t>(size);
        }
        return Push(ImapValue::Kind::Literal, index, 0);
    }

    // An atom, with any "[...]" section inside it taken whole ("BODY[HEADER.FIELDS (FROM)]<0>").
    bool Atom() {
        const std::size_t start = pos_;
        while (!AtLineEnd()) {
            const char c = data_[pos_];
            if (c == ' ' || c == '(' || c == ')' || c == '"') {
                break;
            }
            if (c == '[') {
                while (pos_ < size_ && data_[pos_] != ']') {
                    if (data_[pos_] == '\r' || data_[pos_] == '\n') {
                        return Fail(Fault::NotUnderstood);
                    }
                    ++pos_;
                }
                if (pos_ >= size_) {
                    return Fail(Fault::NotUnderstood);
                }
            }
            ++pos_;
        }
        if (pos_ == start) {
            return Fail(Fault::NotUnderstood);
        }
        const std::string_view text(data_ + start, pos_ - start);
        return Push(EqualsNoCase(text, "NIL") ? ImapValue::Kind::Nil : ImapValue::Kind::Atom, start,
                    text.size());
    }

    ImapResponse& r_;
    char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t next_literal_ = 0;
    std::size_t created_ = 0;
};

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
    fault_ = Fault::None;
    // A large response's arrays are given back; a small one's are kept for the next response.
    if (values_.capacity() > kKeptNodes) {
        std::vector<ImapValueNode>().swap(values_);
    }
    if (items_.capacity() > kKeptNodes) {
        std::vector<ImapValueNode>().swap(items_);
    }
    values_.clear();
    items_.clear();
}

bool ImapResponse::Parse(std::string text, std::vector<LiteralSpan> literals) {
    Clear();
    text_ = std::move(text);
    literals_ = std::move(literals);
    if (text_.empty()) {
        fault_ = Fault::NotUnderstood;
        return false;
    }
    Parser parser(*this);
    if (!parser.Run()) {
        // A response not understood says nothing: only its text and the reason stay.
        const Fault fault = fault_;
        Clear();
        fault_ = fault;
        return false;
    }
    return true;
}

std::string_view ImapResponse::FirstLine() const noexcept {
    std::string_view text = text_;
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

std::size_t ImapResponse::MemoryHeld() const noexcept {
    return text_.capacity() + literals_.capacity() * sizeof(LiteralSpan) +
           (values_.capacity() + items_.capacity()) * sizeof(ImapValueNode);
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
