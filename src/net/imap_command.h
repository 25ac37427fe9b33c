// ImapCommand: builds one IMAP command line from the library's own words and the caller's values.
// A caller's value never becomes part of the command's syntax: it goes in as a quoted string
// when it is short 7-bit text without line breaks (with its quotes and backslashes escaped), and
// otherwise as a literal; a NUL, which IMAP cannot carry in a string, is refused. Folder names
// are encoded into modified UTF-7 first (unless the server accepts UTF-8, RFC 6855).
//
// The command is kept as pieces: after a piece that ends with the announcement of a synchronizing
// literal the server's continuation request must be awaited before the next piece is sent. With
// LITERAL+ (or LITERAL- for literals of at most 4096 octets) literals are announced as "{n+}" and
// the whole command goes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

class ImapCommand {
public:
    enum class LiteralForm : std::uint8_t {
        Synchronizing,    // "{n}", wait for "+"
        NonSynchronizing, // LITERAL+: "{n+}" for every literal
        SmallOnly,        // LITERAL-: "{n+}" up to 4096 octets, "{n}" above
    };
    struct Piece {
        std::string text;
        bool await_continuation = false; // wait for "+" after sending this piece
    };

    // Quoted strings longer than this go as literals.
    static constexpr std::size_t kMaxQuoted = 1024;

    // Starts "<tag> <verb>". Both are the library's own text.
    ImapCommand(std::string_view tag, std::string_view verb, LiteralForm form);
    // Wipes the pieces when the command was marked as holding a secret.
    ~ImapCommand();
    ImapCommand(const ImapCommand&) = delete;
    ImapCommand& operator=(const ImapCommand&) = delete;

    // A space and "(" of a parenthesised list; the next addition follows without a space. A
    // literal inside is allowed (the list closes after it).
    ImapCommand& OpenList();
    // ")" right after what came before.
    ImapCommand& CloseList();
    // A space and the library's own text as it is (keywords, flag lists, sequence sets).
    ImapCommand& Word(std::string_view text);
    ImapCommand& Number(std::uint64_t number);
    // A space and a caller's value as a quoted string or a literal. False, with nothing added,
    // for a value that holds a NUL.
    bool String(std::string_view value);
    // A space and a folder name given in UTF-8: INBOX (in any case) as INBOX, any other name
    // encoded into modified UTF-7 and added as String adds it. False, with nothing added, for a
    // name that is empty, holds a NUL or is not well-formed UTF-8.
    bool Folder(std::string_view utf8_name);
    // A space and the announcement of a literal of `size` octets that the caller sends itself
    // once the pieces have gone; no more may be added after it except through Finish.
    ImapCommand& AnnounceLiteral(std::uint64_t size);
    // Ends the command with CR LF (after an announced literal: the pieces end with the
    // announcement, and the caller sends CR LF after the literal).
    void Finish();
    // The pieces are wiped when the command goes away.
    void MarkSecret() noexcept { secret_ = true; }

    const std::vector<Piece>& Pieces() const noexcept { return pieces_; }
    std::string_view Tag() const noexcept { return tag_; }
    std::string_view Verb() const noexcept { return verb_; }
    bool IsSecret() const noexcept { return secret_; }
    // Whether a literal announced by AnnounceLiteral is synchronizing (the caller then waits for
    // the continuation request before sending it).
    bool AnnouncedLiteralSynchronizes() const noexcept { return announced_synchronizing_; }

    // After ENABLE UTF8=ACCEPT (RFC 6855): folder names go as UTF-8, not modified UTF-7, and
    // quoted strings may hold UTF-8.
    void SetUtf8(bool utf8) noexcept { utf8_ = utf8; }

    // Whether a value can be sent as a quoted string (with `utf8`, one with 8-bit octets too).
    static bool CanQuote(std::string_view value, bool utf8 = false) noexcept;

private:
    void Announce(std::uint64_t size);
    // The space before the next addition, unless a list has just opened.
    void Separate();
    void AddLiteral(std::string_view octets);
    bool Synchronizes(std::uint64_t size) const noexcept;

    std::string tag_;
    std::string verb_;
    LiteralForm form_;
    std::vector<Piece> pieces_;
    bool secret_ = false;
    bool announced_synchronizing_ = false;
    bool literal_open_ = false;
    bool joined_ = false;
    bool utf8_ = false;
};

} // namespace xamo
