// SmtpSession: the SMTP client. It greets the server with EHLO (falling back to HELO), logs in
// with AUTH LOGIN or, when the caller allows a set of mechanisms, with the strongest of them
// that the server offers (RFC 4954), and submits composed messages as one mail transaction each:
// MAIL FROM the first author, RCPT TO every envelope recipient in order, DATA with the text
// dot-stuffed. Every command waits for the server's complete reply and checks its code; the
// envelope is pipelined only when the caller asks for it and the server offers it. Messages
// stored in files are sent too.
//
// Outside text never changes what a command does: envelope addresses holding CR or LF are refused
// before MAIL FROM, and the data phase turns every bare CR or LF into CR LF before dot-stuffing,
// so no content can end the data early.
#pragma once

#include "compose/dkim_signer.h"
#include "net/auth_mechanism_set.h"
#include "net/connection.h"
#include "net/credential.h"
#include "net/sasl_mechanism.h"
#include "net/smtp_dsn.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

class ComposedDataText;
class ComposedMessage;
class DkimDataSigner;

class SmtpSession final : public Connection {
public:
    static constexpr std::uint16_t kDefaultPort = 25;

    static constexpr SessionKind kKind = SessionKind::Smtp;

    SmtpSession() noexcept;
    // Wipes the credentials and closes an open socket without QUIT.
    ~SmtpSession();

    // Connects and reads the greeting, which must carry 220; otherwise QUIT is sent and the
    // connect fails with UnexpectedReply.
    bool Connect() override;
    // QUIT; 221 closes the socket, any other code is UnexpectedReply and keeps the connection.
    bool Disconnect() override;

    // Connect, then Greet.
    bool ConnectAndGreet();
    // EHLO with this host's official name; on a code other than 250, HELO with the same name.
    // In a STARTTLS mode: EHLO, STARTTLS when offered, the handshake and EHLO again, which
    // replaces everything learnt before; the required mode fails with TlsNotOffered when the
    // server does not offer STARTTLS or refuses it, and closes the connection on any failure.
    bool Greet();
    // Replaces both credentials (null clears one); the old ones are wiped. No network traffic.
    bool SetAuthInfo(const char* user_name, const char* password);
    // The mechanisms Login may use, as AuthMechanismSet bits (the caller checks them). The
    // default, none, keeps the plain AUTH LOGIN below.
    void SetAuthMechanisms(std::uint32_t bits) noexcept { allowed_ = AuthMechanismSet(bits); }
    std::uint32_t AuthMechanisms() const noexcept { return allowed_.Bits(); }
    // Without mechanisms set, AUTH LOGIN: the first 334 challenge is answered with the user name
    // and the second with the password, whatever the prompt texts say; the final code must be
    // 235. When the latest EHLO reply lists no AUTH mechanism at all, nothing is sent and the
    // login fails with NoAllowedMechanism. With a set, the strongest mechanism both allowed and
    // offered by the latest EHLO reply is tried (NoAllowedMechanism when there is none;
    // OperationFailed without a user name and password or token); a mechanism that ends for another
    // reason than the credentials (504, 534, a broken exchange) gives way to the next, while 535, a
    // SCRAM server that fails to prove itself, or the last mechanism failing, ends the login with
    // AuthenticationFailed. When an OAuth server explains a refusal in a challenge, its text
    // follows the final reply in the last reply.
    bool Login();
    // The mechanisms the latest EHLO reply offers on its AUTH line ("AUTH=" lines included).
    AuthMechanismSet OfferedMechanisms() const noexcept;
    // Whether the latest EHLO reply has an AUTH line naming any mechanism, known here or not.
    bool ListsAuth() const noexcept;
    // Sends one command line (CR LF added when missing) and reads up to the first CR LF of the
    // reply, whose code is not checked.
    bool SendCommand(const char* command);
    // Copies the last reply into `buffer`, cut to fit `size` - 1 characters; `size` receives the
    // number copied, or the length + 1 when `buffer` is null. The caller checks that size > 0.
    bool CopyLastReply(char* buffer, std::uint32_t& size) const;
    // One mail transaction for a composed message on a connected, greeted session.
    bool SendMessage(ComposedMessage& message, bool with_progress);
    // Connect, greet, log in when asked, send, then QUIT whatever happened.
    bool ConnectAndSend(ComposedMessage& message, bool login, bool with_progress);

    bool IsExtended() const noexcept { return extended_; }
    // Whether a user name is set; the compose dialog logs in exactly then.
    bool HasUserName() const noexcept { return !user_name_.IsNull(); }

    // Reply helpers, public for the checks that exercise them.
    // Reads one whole reply (SmtpReplyScanner). A text that is no reply (a line without a
    // three-digit code and a space, hyphen or line end after it; lines whose codes differ; a
    // NUL) closes the connection and fails with UnexpectedReply, as a time-out closes it with
    // Timeout: what follows could not be matched to any command.
    bool ReadCompleteReply();
    // The code the last reply begins with, or -1 when there is no reply of at least 5
    // characters or it does not begin as a reply line does.
    std::int32_t ReplyCode() const noexcept;
    // The text of the last reply after its code and separator, without the final CR LF. Returns
    // the characters copied, or the buffer size needed when `buffer` is null or too small, or -1
    // when there is no reply of at least 5 characters.
    std::int32_t ReplyText(char* buffer, std::size_t size) const noexcept;

    // MAIL FROM with the address (null: the null reverse-path) and, when not empty, the
    // parameters (each led by a space) before the line end.
    bool MailFrom(const char* address, std::string_view parameters = {});
    bool SendData(const char* text, bool with_progress);

    // ---- Stored messages, pipelining and recipient results (smtp_session_transfer.cpp) ------
    // Option bits for the sends that follow; 0 sends one command at a time and fails at the
    // first refused recipient.
    static constexpr std::uint32_t kSendPipelining = 1;      // the envelope in one batch
    static constexpr std::uint32_t kSendPartialDelivery = 2; // DATA when one recipient is taken
    static constexpr std::uint32_t kSendMailParameters = 4;  // SIZE= and BODY= when offered
    static constexpr std::uint32_t kSendChunking = 8;        // BDAT when offered (RFC 3030)
    // The octets of each BDAT chunk but the last.
    static constexpr std::size_t kChunkOctets = 1024 * 1024;
    void SetSendOptions(std::uint32_t options) noexcept { options_ = options; }
    // One mail transaction for the message stored in a file, sent as it stands with the
    // envelope given (null `from`: the null reverse-path). The caller has checked the
    // arguments for null. False with InvalidAddress, FileReadFailed (the file cannot be read;
    // during the data the connection is then closed so that the server keeps nothing), or the
    // failures of a send.
    bool SendMessageFile(const char* path, const char* from, const char* const* recipients,
                         std::int32_t count, bool with_progress);
    // Each envelope recipient of the last send with the code of the reply to its RCPT TO (0
    // when it was not sent) and that whole reply (null when it was not sent).
    struct RecipientResult {
        TextBuffer address;
        std::int32_t reply_code = 0;
        TextBuffer reply;
    };
    const std::vector<RecipientResult>& RecipientResults() const noexcept { return recipients_; }
    // DKIM: every message sent afterwards is signed by each signer, over the data text as it is
    // sent (line breaks made CR LF) before dot-stuffing. Clearing removes them all.
    bool AddDkimSigner(std::shared_ptr<const DkimSigner> signer) noexcept;
    void ClearDkimSigners() noexcept { dkim_signers_.clear(); }
    // Delivery status notifications asked of the sends that follow (checked values; throws
    // std::bad_alloc, the request unchanged). They go on the envelope only when the latest EHLO
    // reply offers DSN; DsnUsed tells whether the last send's envelope carried them.
    void SetDsn(std::uint32_t notify, SmtpDsn::Return ret, const char* envid) {
        dsn_.Set(notify, ret, envid);
    }
    bool DsnUsed() const noexcept { return dsn_used_; }

private:
    // Serializes a composed message for a send, its files deferred; false with the reason.
    bool SerializeForSending(ComposedMessage& message);
    // The signers' DKIM-Signature fields for the message that `data` (a data text of `total`
    // octets, walked to its end) carries, or a text in memory, or the one `signer` was shown;
    // false with the reason.
    bool SignDataText(Connection::SendSource& data, std::size_t total, std::string& fields);
    bool SignText(const char* text, std::string& fields);
    bool FinishDkim(DkimDataSigner& signer, std::string& fields);
    // SendFrom with the signature fields (possibly none) in front of the data text.
    bool SendSignedFrom(Connection::SendSource& data, std::size_t total, const std::string& fields,
                        bool with_progress);
    bool GreetInClear();
    bool GreetAndStartTls();
    // Sends EHLO with this host's official name (the line is left in `command`) and reads its
    // reply, whatever it is; false when the name cannot be had or the line cannot be sent.
    bool SendEhlo(std::string& command);
    // HELO with the name of an EHLO line that was refused.
    bool FallBackToHelo(std::string& command);
    // Whether the EHLO reply names the STARTTLS extension.
    bool OffersStartTls() const;
    // Whether the last reply is complete and nothing was read after it.
    bool ReplyEndsText() const;
    // MAIL FROM and RCPT TO for every recipient, one at a time or in one batch as the options
    // and the server allow, recording each recipient's reply. False at a refused sender, or at
    // a refused recipient unless partial delivery is on and another one was accepted.
    // `parameters` go on MAIL FROM.
    bool Envelope(const char* from, const std::vector<const char*>& recipients,
                  std::string_view parameters);
    bool PipelinedEnvelope(const char* from, const std::vector<const char*>& recipients,
                           std::string_view parameters);
    // Checks a message of `size` octets (its data text without the added dots and terminator)
    // against the extensions of the latest EHLO reply and makes the MAIL FROM parameters for
    // it. False with MessageTooLarge when the server announced a smaller limit, and with
    // EightBitNotAccepted for 8-bit text sent as it stands (`as_stored`) to a server without
    // 8BITMIME.
    bool MailParameters(std::uint64_t size, bool eight_bit, bool as_stored,
                        std::string& parameters);
    // RFC 6531: a sender, recipient or (`header`) header field beyond ASCII needs SMTPUTF8 on
    // MAIL FROM; `parameter` becomes " SMTPUTF8" then, and stays empty for an ASCII message.
    // False with SmtpUtf8NotOffered when the latest EHLO reply does not offer it.
    bool Utf8Parameter(const char* from, const std::vector<const char*>& recipients,
                       std::string_view header, std::string& parameter);
    // Whether the message goes by BDAT: asked for, and offered by the latest EHLO reply.
    bool UsesChunking() const;
    // The `total` octets of `source` as BDAT chunks of kChunkOctets, the last one marked LAST;
    // as one chunk with progress on, so that the progress calls count the whole message. To a
    // server that offers PIPELINING the chunks go without waiting and their replies are read
    // after the last; otherwise each reply is awaited and a refusal sends no further chunk. A
    // chunk answered with another code than 250 fails with UnexpectedReply, keeping that reply
    // as the last one after the RSET that ends the transaction.
    bool SendChunks(SendSource& source, std::uint64_t total, bool with_progress);
    // The DSN parameters of one RCPT TO: empty unless the envelope carries them. Throws
    // std::bad_alloc.
    std::string RecipientParameters(const char* address) const;
    // The next reply of a batch: taken from `pending`, read on when it is not all there.
    bool NextBatchReply(std::string& pending);

    bool Transaction(ComposedMessage& message, bool with_progress);
    // DATA for a message serialized with its files deferred, the files encoded as they are sent.
    bool SendComposedData(ComposedDataText& data, const std::string& dkim_fields,
                          bool with_progress);
    bool SendAnswer(const Credential& answer);
    bool LoginWithMechanisms();
    // AUTH's commands and replies, for the SASL exchange.
    class SaslWire;

    bool extended_ = false;
    AuthMechanismSet allowed_;
    // The latest EHLO reply: the server's extensions, AUTH among them.
    TextBuffer capabilities_;
    bool offers_pipelining_ = false;
    std::uint32_t options_ = 0;
    std::vector<RecipientResult> recipients_;
    Credential user_name_;
    Credential password_;
    std::vector<std::shared_ptr<const DkimSigner>> dkim_signers_;
    SmtpDsn dsn_;
    // Whether the envelope of the last send carries the DSN parameters.
    bool dsn_used_ = false;
};

} // namespace xamo
