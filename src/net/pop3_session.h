// Pop3Session: the POP3 client. It logs in with USER and PASS or, when the caller allows a set of
// mechanisms, with the strongest of them that CAPA offers (RFC 5034 AUTH), reads the maildrop
// statistics and the size and unique-ID listings, retrieves whole messages (RETR) or their header
// blocks (TOP n 0) into parsed messages, marks messages for deletion and quits.
//
// Order of checks, the same for every command: the session handle (InvalidHandle), then the
// caller's pointers (InvalidParameter), then the logged-in state (OperationFailed, for every
// command but QUIT), then the message number, which must be at least 1 (InvalidParameter).
// Nothing is sent unless all of them pass.
//
// Every command is answered by a status line that must begin with +OK (any case). A negative
// status line ends a multi-line command (LIST, UIDL, RETR, TOP) at once with UnexpectedReply:
// the server sends no listing or message after it. A user name or password holding CR or LF is
// refused with InvalidParameter before anything is sent.
#pragma once

#include "core/shared_text.h"
#include "net/auth_mechanism_set.h"
#include "net/connection.h"
#include "net/credential.h"
#include "net/sasl_exchange.h"
#include "net/sasl_mechanism.h"

#include "core/c_interface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xamo {

class ParsedMessage;

using Pop3MessageSizeEntry = ::XamoPop3SizeEntry;
using Pop3MessageIdEntry = ::XamoPop3IdEntry;

// Releases a list allocated by GetSizeList or GetIdList (null is fine).
void FreePop3List(void* list) noexcept;

class Pop3Session final : public Connection {
public:
    static constexpr std::uint16_t kDefaultPort = 110;
    // At most this many characters of a unique ID are kept.
    static constexpr std::size_t kMaxUniqueId = sizeof(Pop3MessageIdEntry{}.unique_id) - 1;
    // A LIST or UIDL listing holds at most this many lines and octets: more than any real
    // maildrop lists (a UIDL line is at most 83 octets). A longer one closes the connection
    // and fails with UnexpectedReply.
    static constexpr std::size_t kMaxListingEntries = 1000000;
    static constexpr std::size_t kMaxListingOctets = kMaxListingEntries * 96;
    // A CAPA reply is a few lines.
    static constexpr std::size_t kMaxCapabilityOctets = 1024 * 1024;
    // A status line (RFC 1939: at most 512 octets) or a SASL challenge line is far shorter.
    static constexpr std::size_t kMaxStatusOctets = 1024 * 1024;

    // How reading the numbers (and ID) of a status or listing line went: Missing when a number
    // or ID is not there (OperationFailed); Malformed for a sign, no digit, a value that does
    // not fit its field, or a message number of 0 (UnexpectedReply); IdTooLong for a unique
    // ID longer than kMaxUniqueId (UnexpectedReply, or an empty ID in a list).
    enum class LineRead { Read, Missing, Malformed, IdTooLong };

    static constexpr SessionKind kKind = SessionKind::Pop3;

    Pop3Session() noexcept;
    // Wipes the credentials and closes an open socket without QUIT (marked messages stay).
    ~Pop3Session();

    // Connects and reads the greeting, whatever it says. In a STARTTLS mode STLS follows, then
    // the handshake; the required mode fails with TlsNotOffered when STLS is refused, and
    // closes the connection on any failure.
    bool Connect() override;
    // QUIT, also when not logged in; a positive reply logs out and closes the socket.
    bool Disconnect() override;

    // The mechanisms Login may use, as AuthMechanismSet bits (the caller checks them); LOGIN
    // stands for USER and PASS. The default, none, keeps USER and PASS without CAPA.
    void SetAuthMechanisms(std::uint32_t bits) noexcept { allowed_ = AuthMechanismSet(bits); }
    std::uint32_t AuthMechanisms() const noexcept { return allowed_.Bits(); }
    // Stores copies of the credentials (the old ones are wiped), then USER and PASS. With
    // mechanisms set, CAPA first: its SASL line tells what AUTH may use, and USER (listed, or
    // CAPA not understood) that USER and PASS may be used. The strongest mechanism both allowed
    // and offered is tried (NoAllowedMechanism when there is none); one that ends with a
    // negative reply without the [AUTH] response code (RFC 3206), or in a broken exchange, gives
    // way to the next, while -ERR [AUTH], a SCRAM server that fails to prove itself, or the last
    // mechanism failing ends the login with AuthenticationFailed.
    bool Login(const char* user_name, const char* password);
    bool Noop();
    // STAT: either output may be null.
    bool GetDropListing(std::int32_t* count, std::uint32_t* total_size);
    // LIST n.
    bool GetMessageSize(std::int32_t number, std::uint32_t& size);
    // LIST: a list allocated for the caller (null when the maildrop is empty) and its count.
    bool GetSizeList(Pop3MessageSizeEntry*& list, std::int32_t& count);
    // UIDL n: the unique ID is copied into `entry`, whose message number is not changed.
    bool GetUniqueId(std::int32_t number, Pop3MessageIdEntry& entry);
    // UIDL: as GetSizeList, with 75-byte entries.
    bool GetIdList(Pop3MessageIdEntry*& list, std::int32_t& count);
    // RETR n (or TOP n 0 with header_only): the message text, status line, closing line and
    // dot-stuffing removed, so that it ends with the CR LF of its last line. The text is a slice
    // of the block the reply was read into, which it keeps alive.
    bool Retrieve(std::int32_t number, bool header_only, bool with_progress, SharedText& text);
    // The same text as a string of its own.
    bool Retrieve(std::int32_t number, bool header_only, bool with_progress, std::string& text);
    // The flag bit of GetMessage that asks for the header block only (TOP n 0).
    static constexpr std::uint32_t kGetHeadersOnly = 1;
    // Retrieve into a new parsed message; the callback (may be null) is installed for the call
    // only. `message` is set only on success.
    bool GetMessage(std::int32_t number, std::uint32_t flags, ReceiveProgressCallback progress,
                    std::uintptr_t progress_data, std::unique_ptr<ParsedMessage>& message);
    // RETR n (or TOP n 0 with header_only) straight into a file, taken apart block by block as
    // it comes: the status line and the closing line removed, dot-stuffing undone, every other
    // octet written as received. `overwrite` replaces an existing file; `keep_partial` keeps
    // what was written when the transfer fails (otherwise the file is removed). False with
    // FileWriteFailed when the file cannot be created or written (the rest of the message is
    // then read and dropped, so the session stays in step), or the failures of a retrieval.
    // (pop3_session_save.cpp)
    bool SaveMessage(std::int32_t number, bool header_only, const char* path, bool overwrite,
                     bool keep_partial, bool with_progress);
    bool MarkForDelete(std::int32_t number);
    bool UnmarkAll();

    bool IsLoggedIn() const noexcept { return logged_in_; }

    // Reply helpers, public for the checks that exercise them.
    bool IsPositiveReply() const noexcept;
    // A status line that begins with +OK (any case), after any leading spaces, and holds no
    // NUL.
    static bool IsPositiveStatusLine(std::string_view line) noexcept;
    // The readers of reply texts below are pure: the session's reads hand them the last reply.
    // Reads two numbers from the stretch [start, end] of `text` (end < 0: its last
    // character): a message number from 1 (a count from 0 with `first_is_count`) up to
    // INT32_MAX, then a size up to UINT32_MAX. The outputs are set only when both are read.
    static LineRead ReadTwoNumbers(std::string_view text, std::size_t start, std::ptrdiff_t end,
                                   std::uint32_t* first, std::uint32_t* second,
                                   bool first_is_count = false) noexcept;
    // Reads a message number and a unique ID (characters 33 to 126, at most 70); an ID too
    // long gives IdTooLong with the number set and the ID empty.
    static LineRead ReadNumberAndId(std::string_view text, std::size_t start, std::ptrdiff_t end,
                                    Pop3MessageIdEntry& entry) noexcept;
    // The number of listing lines of a multi-line reply, or -1 without the closing line.
    static std::int32_t CountListingLines(std::string_view text) noexcept;
    // Reads the `lines` lines (CountListingLines) of a LIST or UIDL reply into `entries`:
    // Success, OperationFailed for a line that lacks a number or ID or a count that does not
    // match, UnexpectedReply for a malformed line (LineRead::Malformed, a NUL). A UIDL entry
    // whose ID is too long gets an empty ID.
    static EmailResult ReadSizeListing(std::string_view text, Pop3MessageSizeEntry* entries,
                                       std::int32_t lines) noexcept;
    static EmailResult ReadIdListing(std::string_view text, Pop3MessageIdEntry* entries,
                                     std::int32_t lines) noexcept;
    // The message of a whole RETR or TOP reply with a positive status line: the status line
    // and the first closing line and what follows it cut off, dot-stuffing undone in place.
    // Returns the end of the text; `start` receives its beginning.
    static std::size_t TakeMessageText(std::string& reply, std::size_t& start) noexcept;

private:
    bool StartStls();

    // Sends "<verb><secret>\r\n" from a block that is wiped afterwards, and reads the reply.
    bool SendSecret(const char* verb, const Credential& secret);
    bool LoginWithMechanisms();
    // CAPA: the SASL mechanisms offered, and LOGIN when USER and PASS may be used.
    bool ReadOfferedMechanisms(AuthMechanismSet& offered);
    SaslOutcome UserAndPass();
    // AUTH's commands and replies, for the SASL exchange.
    class SaslWire;
    // Reads a one-line reply, bounded by kMaxStatusOctets (a longer one closes the connection).
    bool ReadStatusLine();
    // Checks the logged-in state and, when `number` is given, that it is at least 1.
    bool CheckCommand(const std::int32_t* number);
    // Sends a command and reads a one-line reply, which must be positive.
    bool SimpleCommand(const char* command);
    // Sends a command and reads a multi-line reply, which must begin with a positive status.
    bool ListingCommand(const char* command, bool with_progress);
    // Checks the state and `number`, then sends "<verb> <number>" as a simple command.
    bool NumberedCommand(const char* verb, std::int32_t number);
    // Sends a listing command (LIST or UIDL) and hands the caller a list with one entry per
    // listing line, filled by `read_listed(text, entries, lines)`.
    template <typename Entry, typename ReadListed>
    bool ReadListing(const char* command, Entry*& list, std::int32_t& count,
                     ReadListed read_listed);
    // Where the text after "+OK" begins in the last reply.
    std::size_t AfterStatus() const noexcept;

    bool logged_in_ = false;
    // The last size LIST n gave, used to make room before that message is retrieved.
    std::int32_t listed_number_ = 0;
    std::uint32_t listed_size_ = 0;
    Credential user_name_;
    Credential password_;
    AuthMechanismSet allowed_;
};

} // namespace xamo
