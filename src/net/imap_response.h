// ImapResponse: one complete server response of IMAP (RFC 9051, RFC 3501), parsed. A response is
// a continuation request ("+ text"), an untagged response ("* ...") or the tagged completion of a
// command ("A1 OK ..."); status responses (OK, NO, BAD, PREAUTH, BYE) carry an optional response
// code in brackets and a human-readable text, data responses a name, possibly a number before it
// ("* 23 EXISTS"), and values: atoms, quoted strings, literals, NIL and nested lists.
//
// The response owns its octets; every view it hands out points into them and stays valid while
// the response lives and its text is not taken away. Literals may have been sent elsewhere while
// they arrived (see ImapResponseReader); such a literal is parsed as "diverted", with its size
// but no octets.
//
// Parsed values cost 8 octets each whatever their kind (atoms and strings are slices of the
// response's own octets, a list's items lie together in one flat array), and one response holds
// at most kMaxValues of them: a response is never more than a few times its own size in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

class ImapResponse;
struct ImapValue;

// One parsed value as a response stores it, in 8 octets: what kind it is and where it lies (its
// text in the response's octets, its literal, or its list's items), never a copy.
struct ImapValueNode {
    std::uint32_t first = 0;     // text offset (atom, quoted, NIL), literal index, or first item
    std::uint32_t size_kind = 0; // the kind in the low 3 bits; text length or item count above

    static constexpr std::uint32_t kMaxSize = UINT32_MAX >> 3;
};

// The values of a response or the items of a list: a view into the response that made it, valid
// as long as its values are. Its values are made as they are read (cheap to copy).
class ImapValueList {
public:
    class Iterator {
    public:
        ImapValue operator*() const noexcept;
        Iterator& operator++() noexcept {
            ++node_;
            return *this;
        }
        bool operator==(const Iterator& other) const noexcept { return node_ == other.node_; }
        bool operator!=(const Iterator& other) const noexcept { return node_ != other.node_; }

    private:
        friend class ImapValueList;
        Iterator(const ImapResponse* response, const ImapValueNode* node) noexcept
            : response_(response), node_(node) {}
        const ImapResponse* response_;
        const ImapValueNode* node_;
    };

    ImapValueList() = default;
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    ImapValue operator[](std::size_t index) const noexcept;
    Iterator begin() const noexcept { return Iterator(response_, first_); }
    Iterator end() const noexcept { return Iterator(response_, first_ + count_); }

private:
    friend class ImapResponse;
    ImapValueList(const ImapResponse* response, const ImapValueNode* first,
                  std::size_t count) noexcept
        : response_(response), first_(first), count_(count) {}

    const ImapResponse* response_ = nullptr;
    const ImapValueNode* first_ = nullptr;
    std::size_t count_ = 0;
};

// One value of a response, as its reader sees it: made from the stored node when it is read.
struct ImapValue {
    enum class Kind : std::uint8_t { Atom, Quoted, Literal, Nil, List };

    Kind kind = Kind::Nil;
    // Atom: its characters; Quoted: the string with its escapes undone; Literal: its octets
    // (empty when diverted).
    std::string_view text;
    ImapValueList items; // List
    std::uint64_t literal_size = 0;
    bool diverted = false;

    bool IsList() const noexcept { return kind == Kind::List; }
    bool IsNil() const noexcept { return kind == Kind::Nil; }
    // An atom, quoted string or literal (an "astring" or "nstring" that is not NIL).
    bool IsString() const noexcept {
        return kind == Kind::Atom || kind == Kind::Quoted || kind == Kind::Literal;
    }
    // True when the value is an atom of decimal digits that fits in 32 bits.
    bool ToNumber(std::uint32_t& number) const noexcept;
    // An atom equal to `word` in any letter case.
    bool IsAtom(std::string_view word) const noexcept;
};

// A number as IMAP writes it: decimal digits only (no sign), whose value fits in 32 bits.
bool ParseImapNumber(std::string_view digits, std::uint32_t& number) noexcept;

enum class ImapStatus : std::uint8_t { None, Ok, No, Bad, Preauth, Bye };

// Compares two texts with ASCII letters in any case.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;

class ImapResponse {
public:
    enum class Kind : std::uint8_t { Continuation, Untagged, Tagged };

    // Where a literal's octets lie in the text (offset and size), or that they went elsewhere.
    struct LiteralSpan {
        std::uint64_t size = 0;
        std::uint32_t offset = 0;
        bool diverted = false;
    };

    // Why Parse refused a response.
    enum class Fault : std::uint8_t {
        None,
        NotUnderstood, // not a response this client reads (perhaps a server's extension)
        BadNumber,     // a number with a sign, or one that does not fit its field
        TooManyValues, // more than kMaxValues values, or more octets than a response may have
    };

    // Values one response may hold: more than a SEARCH of every UID from 1 up that fits the
    // reader's line limit (about 8.5 million), far fewer than the limit allows of tiny ones.
    static constexpr std::size_t kMaxValues = 9000000;

    ImapResponse() = default;
    // Views point into the text: the response stays where it was made.
    ImapResponse(const ImapResponse&) = delete;
    ImapResponse& operator=(const ImapResponse&) = delete;

    // Parses `text`, the octets of one response as framed by ImapResponseReader (CR LF at the
    // end of every line, every literal's octets after its announcement unless `literals` marks
    // it diverted), replacing what the response held. False when it is not a response this
    // client understands (GetFault says why); the text is kept either way (readable through
    // Text()).
    bool Parse(std::string text, std::vector<LiteralSpan> literals);
    Fault GetFault() const noexcept { return fault_; }

    Kind GetKind() const noexcept { return kind_; }
    bool IsTagged() const noexcept { return kind_ == Kind::Tagged; }
    bool IsContinuation() const noexcept { return kind_ == Kind::Continuation; }
    std::string_view Tag() const noexcept { return tag_; }
    // OK, NO, BAD, PREAUTH or BYE for status responses; None for data and continuations.
    ImapStatus Status() const noexcept { return status_; }
    // The response code's name ("ALERT", "UIDVALIDITY", ...; empty when there is none) and
    // what follows the name inside the brackets, without the separating space.
    std::string_view Code() const noexcept { return code_; }
    std::string_view CodeText() const noexcept { return code_text_; }
    // The human-readable text of a status response or continuation request, without CR LF.
    std::string_view HumanText() const noexcept { return human_text_; }

    // Data responses: the name (EXISTS, FETCH, CAPABILITY, LIST, SEARCH, FLAGS, ...), the number
    // before it when there is one, and the values after it.
    std::string_view Name() const noexcept { return name_; }
    bool HasNumber() const noexcept { return has_number_; }
    std::uint32_t Number() const noexcept { return number_; }
    ImapValueList Values() const noexcept {
        return ImapValueList(this, values_.data(), values_.size());
    }
    bool IsData(std::string_view name) const noexcept {
        return kind_ == Kind::Untagged && status_ == ImapStatus::None && EqualsNoCase(name_, name);
    }

    // The octets as received (quoted strings have their escapes undone in place), and the
    // first line without its CR LF.
    const std::string& Text() const noexcept { return text_; }
    std::string_view FirstLine() const noexcept;
    // Takes the octets away; every view of the response is then invalid.
    std::string TakeText() noexcept;
    // Octets of memory the response holds (its text and its parsed values).
    std::size_t MemoryHeld() const noexcept;

private:
    class Parser;
    friend class ImapValueList;
    void Clear() noexcept;
    ImapValue MakeValue(const ImapValueNode& node) const noexcept;

    std::string text_;
    std::vector<LiteralSpan> literals_;
    Kind kind_ = Kind::Untagged;
    std::string_view tag_;
    ImapStatus status_ = ImapStatus::None;
    std::string_view code_;
    std::string_view code_text_;
    std::string_view human_text_;
    std::string_view name_;
    bool has_number_ = false;
    std::uint32_t number_ = 0;
    std::vector<ImapValueNode> values_; // the values after the name
    std::vector<ImapValueNode> items_;  // the items of every list, each list's together
    Fault fault_ = Fault::None;
};

inline ImapValue ImapResponse::MakeValue(const ImapValueNode& node) const noexcept {
    ImapValue value;
    value.kind = static_cast<ImapValue::Kind>(node.size_kind & 7u);
    const std::size_t size = node.size_kind >> 3;
    if (value.kind == ImapValue::Kind::List) {
        value.items = ImapValueList(this, items_.data() + node.first, size);
    } else if (value.kind == ImapValue::Kind::Literal) {
        const LiteralSpan& span = literals_[node.first];
        value.literal_size = span.size;
        value.diverted = span.diverted;
        if (!span.diverted) {
            value.text =
                std::string_view(text_.data() + span.offset, static_cast<std::size_t>(span.size));
        }
    } else {
        value.text = std::string_view(text_.data() + node.first, size);
    }
    return value;
}

inline ImapValue ImapValueList::Iterator::operator*() const noexcept {
    return response_->MakeValue(*node_);
}

inline ImapValue ImapValueList::operator[](std::size_t index) const noexcept {
    return response_->MakeValue(first_[index]);
}

} // namespace xamo
