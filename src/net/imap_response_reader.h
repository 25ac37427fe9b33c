// ImapResponseReader: cuts the octets an IMAP server sends into whole responses, however they
// arrive: a response is a line, and when that line ends with a literal's announcement ("{n}" or
// "{n+}") the n octets that follow and then the rest of the response, line by line. It takes
// octets as they come, in pieces of any size, and looks at each octet once.
//
// A literal's octets either stay in the response or, when a router is installed and chooses a
// sink for it, go to that sink as they arrive (a whole message written to a file without being
// held in memory). The first line of a status response or continuation request never announces a
// literal, whatever it ends with: its text is free text, and may echo a caller's value.
#pragma once

#include "net/imap_response.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

class ImapResponseReader {
public:
    // Receives a literal's octets in order, in pieces; false stops the reading (SinkFailed).
    class LiteralSink {
    public:
        virtual bool Write(const char* data, std::size_t length) = 0;

    protected:
        ~LiteralSink() = default;
    };
    // Chooses where a literal goes, from the response so far (ending with the announcement and
    // its CR LF) and the literal's size: a sink, or null to keep the octets in the response.
    class LiteralRouter {
    public:
        virtual LiteralSink* Route(std::string_view response_so_far, std::uint64_t size) = 0;

    protected:
        ~LiteralRouter() = default;
    };

    enum class State : std::uint8_t {
        Incomplete, // more octets are needed
        Complete,   // a whole response is waiting in TakeResponse
        TooLarge,   // beyond the limits below, or more values than a response may hold
        SinkFailed, // a sink refused octets
        NoMemory,
        Malformed, // a literal size or another number with a sign or beyond its field
    };

    // Octets of a response outside its literals, octets kept in memory in all, and literals.
    static constexpr std::size_t kMaxLineOctets = std::size_t{64} << 20;
    static constexpr std::uint64_t kMaxKeptOctets = 0xFFFFFFFEu;
    static constexpr std::size_t kMaxLiterals = std::size_t{1} << 20;

    void SetRouter(LiteralRouter* router) noexcept { router_ = router; }

    // Takes octets from `data` until a response is complete or they run out, and returns how
    // many it took; the rest belongs to the next response. Does nothing unless Incomplete.
    std::size_t Feed(const char* data, std::size_t length) noexcept;
    State GetState() const noexcept { return state_; }
    // Octets of the current response taken so far, literals included.
    std::uint64_t Received() const noexcept { return received_; }
    // The octets of the complete response waiting in TakeResponse, as they arrived (without the
    // literals that went to a sink).
    std::string_view CompleteText() const noexcept {
        return state_ == State::Complete ? std::string_view(text_) : std::string_view();
    }
    // True while the octets of a literal are being taken.
    bool InLiteral() const noexcept { return literal_left_ > 0; }

    // Hands the complete response to `response` to be parsed, and starts on the next one. False
    // when not Complete, or when the response does not parse (its text is then in `response`).
    // A response that must not be passed over (a number with a sign or beyond its field, more
    // than ImapResponse::kMaxValues values) leaves the reader Malformed or TooLarge: nothing
    // after it can be trusted to be in step, so the connection is to be closed.
    bool TakeResponse(ImapResponse& response);
    // Forgets everything taken so far (after a broken connection).
    void Reset() noexcept;

private:
    enum class Announcement : std::uint8_t { None, Literal, Malformed };
    // Whether the line that has just ended in text_ announces a literal (its size in `size`), or
    // ends with what can only be a literal's announcement but with a size that is no number.
    Announcement LineAnnouncesLiteral(std::uint64_t& size) const noexcept;
    void StartLiteral(std::uint64_t size);

    LiteralRouter* router_ = nullptr;
    State state_ = State::Incomplete;
    std::string text_;
    std::vector<ImapResponse::LiteralSpan> literals_;
    std::size_t line_start_ = 0;
    std::size_t line_octets_ = 0;
    std::uint64_t kept_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t literal_left_ = 0;
    LiteralSink* sink_ = nullptr;
};

} // namespace xamo
