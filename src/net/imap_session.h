// ImapSession: the IMAP client (RFC 9051, and the RFC 3501 servers that are still the majority).
// It reads the greeting and the capabilities, logs in (LOGIN, or AUTHENTICATE with the SASL
// mechanisms allowed), lists folders, selects one,
// searches it by UID, fetches message information, header blocks and whole messages (into
// memory, or streamed into a file), stores flags, copies, moves, expunges, appends messages,
// idles and logs out.
//
// Every command is built by ImapCommand (caller values never become syntax) and answered by
// responses that ImapResponseReader frames, in any order: untagged responses are noted as they
// come (capabilities, folder size, BYE) and handed to the command that asked for them; the tagged
// completion ends the command. A NO fails with ImapNo (NotFound when its code is TRYCREATE or
// NONEXISTENT), a BAD with ImapBad, a BYE with ServerBye. A time-out, a broken connection or a
// response that cannot be read closes the socket: the stream can no longer be trusted.
//
// Order of checks, the same for every command: the caller's pointers (by the exports), then the
// state (connected, logged in, a folder selected: OperationFailed), then the values
// (InvalidParameter). Nothing is sent unless all of them pass.
//
// The engine (responses, commands, greeting, STARTTLS) is imap_session.cpp; the login, the
// mailbox commands, fetching and IDLE are imap_session_login.cpp, _mailbox.cpp, _fetch.cpp and
// _idle.cpp; the protocol's syntax is imap_syntax.h.
#pragma once

#include "core/shared_text.h"
#include "net/auth_mechanism_set.h"
#include "net/connection.h"
#include "net/credential.h"
#include "net/imap_command.h"
#include "net/imap_response.h"
#include "net/imap_response_reader.h"
#include "net/imap_sync_state.h"
#include "net/imap_thread.h"
#include "net/sasl_exchange.h"

#include "core/c_interface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace xamo {

class ParsedMessage;

struct ImapFolder {
    std::string name; // UTF-8
    char delimiter = 0;
    std::uint32_t attributes = 0; // XamoImapFolderAttributes
};

struct ImapFolderStatus {
    std::uint32_t messages = 0;
    std::uint32_t recent = 0;
    std::uint32_t uid_validity = 0;
    std::uint32_t uid_next = 0;
    std::uint32_t first_unseen = 0;
    bool read_only = false;
};

struct ImapMessageInfo {
    std::uint32_t uid = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0; // XamoImapMessageFlags
    std::string internal_date;
};

struct ImapSearchCriteria {
    std::uint32_t flags = 0; // XamoImapSearchFlags
    const char* since = nullptr;
    const char* before = nullptr;
    const char* from = nullptr;
    const char* to = nullptr;
    const char* subject = nullptr;
    const char* text = nullptr;
};

// The UIDs a UIDPLUS server (RFC 4315) gave the messages of the last append, copy or move in
// their target folder (APPENDUID, COPYUID): the folder's UIDVALIDITY, the UIDs copied (none for
// an append) and the new ones, in the same order. All empty when the server reported none.
struct ImapUidResult {
    std::uint32_t uid_validity = 0;
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> target;
};

// What STATUS reports of a folder; `items` has a bit (imap::kStatus...) for each value the
// server sent, the others are 0.
struct ImapStatusItems {
    std::uint64_t highest_modseq = 0;
    std::uint64_t size = 0;
    std::uint32_t messages = 0;
    std::uint32_t unseen = 0;
    std::uint32_t uid_next = 0;
    std::uint32_t uid_validity = 0;
    std::uint32_t items = 0;
};

// One namespace of NAMESPACE (RFC 2342): its prefix in UTF-8 and its hierarchy delimiter (0 for
// none).
struct ImapNamespace {
    std::string prefix;
    char delimiter = 0;
};

// A message whose flags changed (or that is new) since the state a sync started from.
struct ImapSyncChange {
    std::uint32_t uid = 0;
    std::uint32_t flags = 0;  // XamoImapMessageFlags
    std::uint64_t modseq = 0; // 0 from a server without CONDSTORE
};

// What a sync found: the changed and the vanished UIDs (ascending), and the state to store. With
// `start_again` the saved state was of another UIDVALIDITY (or there was none): every message is
// listed as changed and what the caller held of the folder is void.
struct ImapSyncResult {
    std::vector<ImapSyncChange> changed;
    std::vector<std::uint32_t> vanished;
    bool start_again = false;
    ImapSyncState state;
};

// The usage and limits of the quota a folder counts against (QUOTA, RFC 9208); `items` has a bit
// (imap::kQuota...) for each resource the server reported.
struct ImapQuota {
    std::uint64_t storage_used = 0; // in units of 1024 octets
    std::uint64_t storage_limit = 0;
    std::uint64_t messages_used = 0;
    std::uint64_t messages_limit = 0;
    std::uint32_t items = 0;
};

// A folder of a listing with what STATUS reports of it (`status.items` 0 when the folder cannot
// be selected or the server reported nothing of it).
struct ImapFolderWithStatus {
    ImapFolder folder;
    ImapStatusItems status;
};

// What SavedApply does with the messages of the saved search.
enum class ImapSavedAction : std::uint8_t { Copy, Move, AddFlags, RemoveFlags };

// A change the server reported while idling: XamoImapEvent and its number.
using ImapIdleCallback = ::XamoImapIdleCallback;

class ImapSession final : public Connection {
public:
    static constexpr SessionKind kKind = SessionKind::Imap;
    static constexpr std::uint16_t kDefaultPort = 143;
    // RFC 2177: servers may end an IDLE after 30 minutes, so it is renewed before that.
    static constexpr std::int32_t kIdleRenewalSeconds = 28 * 60;
    // Messages one FetchInfo lists at most: more than any real folder holds.
    static constexpr std::size_t kMaxListedMessages = 2000000;

    ImapSession() noexcept;
    // Wipes the credentials and closes an open socket without LOGOUT.
    ~ImapSession();

    // Connects, reads the greeting and the capabilities; in a STARTTLS mode, starts TLS before
    // anything else and learns the capabilities again over it.
    bool Connect() override;
    // LOGOUT when connected (its BYE is expected), then closes the socket.
    bool Disconnect() override;

    // The mechanisms Login may use, as AuthMechanismSet bits (the caller checks them); LOGIN
    // stands for the LOGIN command. The default, none, keeps the LOGIN command alone.
    void SetAuthMechanisms(std::uint32_t bits) noexcept { allowed_ = AuthMechanismSet(bits); }
    std::uint32_t AuthMechanisms() const noexcept { return allowed_.Bits(); }
    // Stores copies of the credentials (the old ones are wiped), then LOGIN (AuthenticationFailed
    // when the server refuses it or announces LOGINDISABLED). With mechanisms set, the strongest
    // one both allowed and offered (AUTH= capabilities; LOGIN unless LOGINDISABLED) is tried first,
    // with an initial response when SASL-IR is offered (NoAllowedMechanism when there is none); a
    // NO with AUTHENTICATIONFAILED, AUTHORIZATIONFAILED or EXPIRED (RFC 5530), a SCRAM server
    // that fails to prove itself or the last mechanism failing ends the login with
    // AuthenticationFailed, while any other NO or BAD gives way to the next mechanism.
    bool Login(const char* user_name, const char* password);
    bool ListFolders(std::vector<ImapFolder>& folders);
    bool Select(const char* folder, bool read_only, ImapFolderStatus& status);
    bool Search(const ImapSearchCriteria& criteria, std::vector<std::uint32_t>& uids);
    // How many messages match, and the lowest and highest of their UIDs (0 when none match): UID
    // SEARCH RETURN (COUNT MIN MAX) when the server offers ESEARCH (RFC 4731), else a UID SEARCH
    // counted here. A count, MIN or MAX that is not a number of its kind is a malformed reply.
    bool SearchSummary(const ImapSearchCriteria& criteria, std::uint32_t& count, std::uint32_t& min,
                       std::uint32_t& max);
    // Search and SearchSummary with a query of the library's search language (imap_search_query.h);
    // InvalidParameter for a text that is not one.
    bool SearchQuery(const char* query, std::vector<std::uint32_t>& uids);
    bool SearchQuerySummary(const char* query, std::uint32_t& count, std::uint32_t& min,
                            std::uint32_t& max);
    // UID SORT (RFC 5256) of the messages a query finds (null: all), in the order of `order`:
    // keys ARRIVAL CC DATE FROM SIZE SUBJECT TO, each may be preceded by REVERSE, separated by
    // spaces. OperationFailed when the server does not offer SORT; InvalidParameter for an order
    // or query that is not one.
    bool Sort(const char* order, const char* query, std::vector<std::uint32_t>& uids);
    // `uids` empty: every message of the folder. One entry per UID, in the server's order (a
    // later response for the same UID updates the items it carries); a FETCH whose UID or size is
    // not a number that fits, a UID of 0, or more than kMaxListedMessages messages is a malformed
    // reply (UnexpectedReply, the connection closed).
    bool FetchInfo(const std::vector<std::uint32_t>& uids, std::vector<ImapMessageInfo>& info);
    // The message (or its header block) as the server holds it, a slice of the block it was read
    // into.
    bool FetchMessage(std::uint32_t uid, bool header_only, bool with_progress, SharedText& text);
    // FetchMessage into a new parsed message; the callback (may be null) is installed for the
    // call only.
    bool GetMessage(std::uint32_t uid, bool header_only, ReceiveProgressCallback progress,
                    std::uintptr_t progress_data, std::unique_ptr<ParsedMessage>& message);
    // The header blocks of several messages in one command (`uids` empty: every message of the
    // folder), each parsed as it arrives, in the server's order with their UIDs.
    bool FetchHeaders(const std::vector<std::uint32_t>& uids,
                      std::vector<std::pair<std::uint32_t, std::unique_ptr<ParsedMessage>>>& out);
    // Streams the message into a new file at `path`, removed again on any failure.
    bool SaveMessage(std::uint32_t uid, const char* path, bool overwrite,
                     ReceiveProgressCallback progress, std::uintptr_t progress_data);
    // The commands on one message answer NotFound when the server says it touched nothing: no
    // FETCH reported the new flags and a UID FETCH finds no such message (StoreFlags); no COPYUID
    // from a UIDPLUS server (Copy); neither a COPYUID nor an EXPUNGE or VANISHED from a UIDPLUS
    // server (Move). Without UIDPLUS, Copy and Move cannot tell and succeed on the server's OK.
    bool StoreFlags(std::uint32_t uid, std::uint32_t flags, bool add);
    bool Copy(std::uint32_t uid, const char* folder);
    bool Move(std::uint32_t uid, const char* folder);
    bool Expunge();
    // Sends `message` with CR LF line ends (an LF without its CR goes as CR LF).
    bool Append(const char* folder, std::string_view message, std::uint32_t flags,
                bool with_progress);
    bool Idle(std::int32_t seconds, ImapIdleCallback callback, std::uintptr_t data);
    // What the server reported of the last Append, Copy or Move (cleared when one is sent).
    const ImapUidResult& LastUids() const noexcept { return last_uids_; }
    // UID EXPUNGE (UIDPLUS, RFC 4315): of the given messages, those flagged \Deleted are removed,
    // no other. OperationFailed when the server does not offer UIDPLUS; InvalidParameter for no
    // UID or a UID of 0.
    bool ExpungeUids(const std::vector<std::uint32_t>& uids);
    // STATUS of a folder: MESSAGES, UNSEEN, UIDNEXT, UIDVALIDITY, with HIGHESTMODSEQ when the
    // server offers CONDSTORE and SIZE when it offers STATUS=SIZE (RFC 8438). A value that is not
    // a number of its size is a malformed reply.
    bool FolderStatus(const char* folder, ImapStatusItems& status);
    // ID (RFC 2971): sends the library's name and version and returns the server's fields as
    // name and value pairs (none for NIL). ID goes once per connection: later calls return what
    // the server said then. OperationFailed when the server does not offer ID.
    bool Id(std::string_view name, std::string_view version,
            std::vector<std::pair<std::string, std::string>>& server);
    // ENABLE (RFC 5161) of CONDSTORE or QRESYNC (RFC 7162), the extensions the session reads;
    // logged in, before a folder is selected (OperationFailed otherwise, or when the server does
    // not offer ENABLE and the extension; NotFound when its ENABLED does not name it).
    // InvalidParameter for any other name.
    bool Enable(const char* extension);
    bool QresyncEnabled() const noexcept { return qresync_; }
    // COMPRESS DEFLATE (RFC 4978, imap_session_compress.cpp): logged in, both directions
    // compressed from the server's OK on, until the connection closes. OperationFailed when the
    // server does not offer COMPRESS=DEFLATE (nothing is sent); a NO or BAD leaves the session
    // uncompressed and working. Already compressed: true, nothing sent.
    bool Compress();
    // Selects `folder` and finds what changed since `saved` (null: nothing saved). With QRESYNC
    // enabled, one SELECT with the saved state (changed messages come as FETCH, vanished ones as
    // VANISHED (EARLIER)); with CONDSTORE, UID FETCH ... (CHANGEDSINCE) and a UID SEARCH whose
    // result is compared with the saved UIDs; without either, the flags of every message. A
    // different UIDVALIDITY starts again.
    bool Sync(const char* folder, const ImapSyncState* saved, ImapSyncResult& result);
    // GETQUOTAROOT of a folder: the STORAGE and MESSAGE resources of its first quota root.
    // OperationFailed when the server does not offer QUOTA, NotFound when the folder has no quota
    // root; a usage or limit that is not a 63-bit number is a malformed reply.
    bool Quota(const char* folder, ImapQuota& quota);
    // NAMESPACE (RFC 2342): the personal, other users' and shared namespaces, in the server's
    // order. OperationFailed when the server does not offer NAMESPACE; a response that is not
    // three namespace lists (or NIL) is a malformed reply.
    bool Namespaces(std::vector<ImapNamespace> (&kinds)[3]);
    // UID THREAD (RFC 5256) of the messages a query finds (null: all) by ORDEREDSUBJECT or
    // REFERENCES (any letter case): every message with its parent and thread, in the server's
    // order. OperationFailed when the server does not offer THREAD=<algorithm>; InvalidParameter
    // for another algorithm or a query that is not one; a THREAD response imap::ReadThreads
    // refuses is a malformed reply.
    bool Thread(const char* algorithm, const char* query, std::vector<ImapThreadNode>& nodes);
    // Every folder with its STATUS items in one LIST ... RETURN (STATUS (...)) when the server
    // offers LIST-STATUS (RFC 5819); otherwise LIST, then one STATUS for each folder that can be
    // selected (a folder the server answers NO for, gone meanwhile, or whose name is not UTF-8,
    // keeps no items). A malformed STATUS is a malformed reply.
    bool ListFolderStatus(std::vector<ImapFolderWithStatus>& folders);
    // UID SEARCH RETURN (SAVE) of a query (RFC 5182): the server keeps the result as "$" for the
    // commands of SavedApply; without SEARCHRES the session keeps the UIDs itself and sends them.
    // The result lasts until another folder is selected or the next SearchSave.
    bool SearchSave(const char* query);
    // UID COPY, UID MOVE or UID STORE (+FLAGS.SILENT, -FLAGS.SILENT) of the saved search's
    // messages. OperationFailed when no search was saved in the selected folder (and for a Move
    // when the server offers no MOVE); InvalidParameter for a folder that cannot be sent, or
    // flags that name no storable flag. With the session's own list, an empty result sends
    // nothing.
    bool SavedApply(ImapSavedAction action, const char* folder, std::uint32_t flags);
    // One body section of a message (imap::ParseSection: "" for the whole message, "1.2",
    // "1.2.MIME", "HEADER", "2.TEXT", ...), optionally only `length` octets from `offset`
    // (length 0: to the end). With `decoded` the section must be part numbers, and its content
    // comes decoded from its transfer encoding: BINARY.PEEK (RFC 3516) when the server offers
    // BINARY, else BODY.PEEK of the section and its MIME header, decoded here (the range then
    // applies to the decoded octets). NotFound when no FETCH answers with the section (or it is
    // NIL).
    bool FetchPart(std::uint32_t uid, const char* section, bool decoded, std::uint32_t offset,
                   std::uint32_t length, bool with_progress, std::string& out);
    // FetchPart of the whole section into a new file at `path`, streamed as it arrives (decoded
    // without BINARY: held and decoded in memory first); the file is removed on any failure.
    bool SavePart(std::uint32_t uid, const char* section, bool decoded, const char* path,
                  bool overwrite, ReceiveProgressCallback progress, std::uintptr_t progress_data);
    // Whether ENABLE UTF8=ACCEPT (RFC 6855) succeeded: folder names then go and come as UTF-8,
    // and searches go without CHARSET.
    bool Utf8Enabled() const noexcept { return utf8_; }
    bool Noop();

    // The capabilities as the server spelled them, separated by spaces.
    std::string CapabilityText() const;
    bool HasCapability(std::string_view name) const noexcept;
    bool IsLoggedIn() const noexcept { return logged_in_; }

    // Shortens the IDLE renewal interval, for the checks that exercise it.
    void SetIdleRenewal(std::int32_t seconds) noexcept { idle_renewal_ = seconds; }

private:
    class Exchange;
    // AUTHENTICATE's commands and responses, for the SASL exchange.
    class SaslWire;
    enum class Need : std::uint8_t { Connection, Login, Folder };

    bool Check(Need need);
    // The LOGIN command: Success, Refused on NO, Unavailable on BAD, else Failed.
    SaslOutcome LoginCommand();
    bool LoginWithMechanisms();
    // A login that sends nothing (LOGINDISABLED, or no mechanism both allowed and offered) keeps
    // the server's capabilities as the last reply, "* CAPABILITY ...": the reason it stopped.
    void KeepCapabilitiesAsReply();
    // The SASL mechanisms of the AUTH= capabilities, and LOGIN unless LOGINDISABLED.
    AuthMechanismSet OfferedMechanisms() const;
    // Reads the greeting and learns the capabilities.
    bool Greet();
    bool AskCapabilities();
    // STARTTLS when the server offers it (and the handshake, and the capabilities again);
    // TlsNotOffered when it does not or refuses and the mode insists on TLS.
    bool StartTlsCommand();
    // A new command with the next tag and the literal form the server's extensions allow.
    std::unique_ptr<ImapCommand> NewCommand(std::string_view verb);
    // Reads the next whole response into response_, waiting at most `seconds` for each block
    // (negative: the time-out). With progress, the callback sees the octets of the command's
    // responses so far. With `timed_out` given, a wait that ends before any octet of a response
    // came sets it and returns false with the connection and the last error left alone.
    bool ReadResponse(bool with_progress, std::int32_t seconds = -1, bool* timed_out = nullptr);
    // Notes what any response tells the session (capabilities, BYE).
    void Notice(const ImapResponse& response);

    // Borrows a callable that takes each untagged response of a command (false stops the
    // command); the callable outlives the call it is given to.
    class Untagged {
    public:
        template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Untagged>>>
        Untagged(F&& handler) noexcept // implicit: any handler converts
            : object_(const_cast<void*>(static_cast<const void*>(&handler))),
              call_([](void* object, ImapResponse& response) {
                  return (*static_cast<std::remove_reference_t<F>*>(object))(response);
              }) {}
        bool operator()(ImapResponse& response) const { return call_(object_, response); }

    private:
        void* object_;
        bool (*call_)(void*, ImapResponse&);
    };

    // Sends the pieces of a command, waiting for a continuation request after every piece that
    // needs one; untagged responses met meanwhile go to `untagged`.
    bool Send(ImapCommand& command, Untagged untagged);
    // Reads responses up to the continuation request of the command tagged `tag`, each untagged
    // one going to `untagged`. The command's tagged completion instead ends it (UnexpectedReply
    // after an OK, else the completion's code).
    bool AwaitContinuation(std::string_view tag, Untagged untagged);
    // Sends a command and reads responses up to its tagged completion, each untagged one going to
    // `untagged`, and maps the completion to the result.
    bool Run(ImapCommand& command, Untagged untagged, bool with_progress = false);
    bool Run(ImapCommand& command);
    // Reads responses up to the tagged completion of `tag`, as Run does after sending.
    bool Finish(std::string_view tag, Untagged untagged, bool with_progress);
    // Hands the response complete in the reader, or a command's piece, to the trace.
    void TraceResponse();
    void TraceCommand(const ImapCommand& command, std::size_t piece);
    // Maps the tagged completion in response_ to the result, keeping its first line as the last
    // reply.
    bool Complete();
    // Closes the socket after a failure that leaves the stream unreadable, keeping the error.
    bool Broken(EmailResult code);
    void ForgetState() noexcept;
    void SetCapabilities(std::string_view text);
    ImapCommand::LiteralForm LiteralForm() const noexcept;
    // "UID FETCH <set> <items>" for `uids` (empty: the whole folder) after the checks of a
    // command on the selected folder; null, with the error set, when they fail.
    std::unique_ptr<ImapCommand> UidFetchCommand(const std::vector<std::uint32_t>& uids,
                                                 std::string_view items);
    // UID STORE of the flags (FLAGS.SILENT when `silent`); `reported` (may be null) is set when a
    // FETCH names the message.
    bool StoreCommand(std::uint32_t uid, std::uint32_t flags, bool add, bool silent,
                      bool* reported);
    // UID FETCH of the UID alone: NotFound when no FETCH names the message.
    bool ConfirmExists(std::uint32_t uid);
    // Sets `seen` when a FETCH response names `uid`; false, the connection closed, when its UID is
    // malformed.
    bool NoteFetchOf(std::uint32_t uid, const ImapResponse& response, bool* seen);
    // UID COPY; `copied` tells whether the server named a copy (COPYUID).
    bool CopyCommand(std::uint32_t uid, const char* folder, bool& copied);
    static bool ReportsCopy(const ImapResponse& response) noexcept;
    static bool ReportsExpunge(const ImapResponse& response) noexcept;
    // "UID SEARCH [<options>] <keys>" after the checks of a search; null, with the error set,
    // when they fail.
    std::unique_ptr<ImapCommand> SearchCommand(const ImapSearchCriteria& criteria,
                                               std::string_view options);
    // The same for a query of the search language.
    std::unique_ptr<ImapCommand> QueryCommand(const char* query, std::string_view options);
    // Runs a UID SEARCH: the UIDs of its SEARCH responses.
    bool RunSearch(ImapCommand& command, std::vector<std::uint32_t>& uids);
    // Runs a UID SEARCH RETURN (COUNT MIN MAX): the values of its ESEARCH response.
    bool RunSummary(ImapCommand& command, std::uint32_t& count, std::uint32_t& min,
                    std::uint32_t& max);
    bool FetchBody(std::uint32_t uid, bool header_only, bool with_progress,
                   ImapResponseReader::LiteralSink* sink, SharedText* text);
    // Keeps an APPENDUID or COPYUID code of `response` as the last UIDs; false, the connection
    // closed, when its values are malformed or do not match (a set of another length).
    bool NoteUidResult(const ImapResponse& response);
    // A FETCH of a sync: its UID, flags and MODSEQ into `change`; false, the connection closed,
    // when they are malformed; `change.uid` stays 0 when the FETCH names no UID.
    bool ReadSyncFetch(const ImapResponse& response, ImapSyncChange& change);
    // "(MESSAGES UNSEEN UIDNEXT UIDVALIDITY)", with HIGHESTMODSEQ when the server offers
    // CONDSTORE and SIZE when it offers STATUS=SIZE.
    std::string StatusItemNames() const;
    // Forgets the saved search result (another folder is being selected).
    void ForgetSaved() noexcept;
    // A folder name of a response: UTF-8 as it is after UTF8=ACCEPT, else decoded from modified
    // UTF-7 (kept as it is when it is not modified UTF-7); INBOX in any case as INBOX.
    std::string FolderName(std::string_view text) const;
    // The UID FETCH of FetchPart and SavePart: `item` is the data item sent, `answer` its name in
    // the response.
    bool FetchSection(std::uint32_t uid, const std::string& item, const std::string& answer,
                      bool with_progress, ImapResponseReader::LiteralSink* sink, std::string* out);
    // UID FETCH 1:* of UID and FLAGS (and MODSEQ), from `changed_since` on when it is not 0.
    bool FetchChanges(std::uint64_t changed_since, bool modseq, ImapSyncResult& result);

    ImapResponseReader reader_;
    ImapResponse response_;
    std::vector<char> block_;
    std::size_t block_used_ = 0;
    std::size_t block_filled_ = 0;
    std::uint32_t next_tag_ = 1;
    std::uint64_t command_received_ = 0;
    std::vector<std::string> capabilities_;
    bool capabilities_known_ = false;
    bool logged_in_ = false;
    bool selected_ = false;
    bool bye_ = false;
    std::int32_t idle_renewal_ = kIdleRenewalSeconds;
    AuthMechanismSet allowed_;
    ImapUidResult last_uids_;
    std::vector<std::pair<std::string, std::string>> server_id_;
    bool id_known_ = false;
    bool qresync_ = false;
    bool utf8_ = false;
    // The result of SearchSave: kept by the server as "$", or here.
    enum class Saved : std::uint8_t { None, ByServer, Here };
    Saved saved_ = Saved::None;
    std::vector<std::uint32_t> saved_uids_;
    Credential user_name_;
    Credential password_;
};

} // namespace xamo
