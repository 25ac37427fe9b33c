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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct ImapValue {
    enum class Kind : std::uint8_t { Atom, Quoted, Literal, Nil, List };

    Kind kind = Kind::Nil;
    // Atom: its characters; Quoted: the string with its escapes undone; Literal: its octets
    // (empty when diverted).
    std::string_view text;
    std::vector<ImapValue> items; // List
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

enum class ImapStatus : std::uint8_t { None, Ok, No, Bad, Preauth, Bye };

// Compares two texts with ASCII letters in any case.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;

class ImapResponse {
public:
    enum class Kind : std::uint8_t { Continuation, Untagged, Tagged };

    // Where a literal's octets lie in the text (offset and size), or that they went elsewhere.
    struct LiteralSpan {
        std::size_t offset = 0;
        std::uint64_t size = 0;
        bool diverted = false;
    };

    ImapResponse() = default;
    // Views point into the text: the response stays where it was made.
    ImapResponse(const ImapResponse&) = delete;
    ImapResponse& operator=(const ImapResponse&) = delete;

    // Parses `text`, the octets of one response as framed by ImapResponseReader (CR LF at the
    // end of every line, every literal's octets after its announcement unless `literals` marks
    // it diverted), replacing what the response held. False when it is not a response this
    // client understands; the text is kept either way (readable through Text()).
    bool Parse(std::string text, std::vector<LiteralSpan> literals);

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
    const std::vector<ImapValue>& Values() const noexcept { return values_; }
    bool IsData(std::string_view name) const noexcept {
        return kind_ == Kind::Untagged && status_ == ImapStatus::None && EqualsNoCase(name_, name);
    }

    // The octets as received (quoted strings have their escapes undone in place), and the
    // first line without its CR LF.
    const std::string& Text() const noexcept { return text_; }
    std::string_view FirstLine() const noexcept;
    // Takes the octets away; every view of the response is then invalid.
    std::string TakeText() noexcept;

private:
    class Parser;
    void Clear() noexcept;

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
    std::vector<ImapValue> values_;
};

} // namespace xamo
