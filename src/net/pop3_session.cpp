#include "net/pop3_session.h"

#include "codec/base64.h"
#include "core/byte_search.h"
#include "core/field_text.h"
#include "core/text_buffer.h"
#include "parse/parsed_message.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace xamo {

namespace {

bool HasLineBreak(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

// Whether two keywords are the same but for letter case.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// +OK in any case of O and K, after any leading spaces.
bool IsPositiveStatus(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    return line.size() - start >= 3 && line[start] == '+' &&
           (line[start + 1] == 'O' || line[start + 1] == 'o') &&
           (line[start + 2] == 'K' || line[start + 2] == 'k');
}

// Ends a multi-line read at a negative status line: no listing or message follows it.
bool EndsAtNegativeStatus(std::string_view first_line) {
    return !IsPositiveStatus(first_line);
}

// The octet count a status line such as "+OK 1200 octets" announces, or 0. Only a hint: the
// reply is read to its closing line whatever the count says.
std::size_t AnnouncedSize(std::string_view status) {
    std::size_t pos = status.find_first_not_of(' ');
    if (pos == std::string_view::npos || status.size() - pos < 3) {
        return 0;
    }
    pos = status.find_first_not_of(' ', pos + 3);
    std::size_t size = 0;
    while (pos < status.size() && status[pos] >= '0' && status[pos] <= '9') {
        if (size > (SIZE_MAX - 9) / 10) {
            return 0;
        }
        size = size * 10 + static_cast<std::size_t>(status[pos] - '0');
        ++pos;
    }
    // Dot-stuffing adds a little; the closing line 3 octets.
    return size > SIZE_MAX / 2 ? 0 : size + size / 64 + 8;
}

// Undoes dot-stuffing in the message text [start, end) of a reply, in place: a line that begins
// with ".." loses its first ".". The text stays where it starts; whole runs between such lines
// are moved at once. Returns the new end.
std::size_t UnstuffInPlace(char* text, std::size_t start, std::size_t end) {
    std::size_t write = start;
    std::size_t run = start; // the first octet not yet moved
    std::size_t scan = start;
    while (scan < end) {
        const char* found = FindByte(text + scan, end - scan, '.');
        if (found == nullptr) {
            break;
        }
        const std::size_t dot = static_cast<std::size_t>(found - text);
        const bool line_start =
            dot == start || (dot >= start + 2 && text[dot - 2] == '\r' && text[dot - 1] == '\n');
        if (line_start && dot + 1 < end && text[dot + 1] == '.') {
            if (write != run) {
                std::memmove(text + write, text + run, dot - run);
            }
            write += dot - run;
            run = dot + 1; // the second dot stays
            scan = dot + 2;
        } else {
            scan = dot + 1;
        }
    }
    if (write != run) {
        std::memmove(text + write, text + run, end - run);
    }
    return write + (end - run);
}

// Reads a number of decimal digits from `pos` up to `stop`, stopping at the first non-digit. A
// sign, no digit at all, or a value outside [low, high] is no number a server may send.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t stop, std::uint32_t low,
                std::uint32_t high, std::uint32_t& value) {
    std::uint64_t number = 0;
    std::size_t digits = 0;
    while (pos < stop && text[pos] >= '0' && text[pos] <= '9') {
        number = number * 10u + static_cast<std::uint64_t>(text[pos] - '0');
        if (number > high) {
            return false;
        }
        ++pos;
        ++digits;
    }
    if (digits == 0 || number < low) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// The largest message number or count: the lists and records hold them in 32 signed bits.
constexpr std::uint32_t kMaxNumber = INT32_MAX;

// Whether the status line of a reply (up to its first CR LF) holds a NUL: no status line does.
bool StatusHasNul(std::string_view reply) {
    return reply.substr(0, reply.find("\r\n")).find('\0') != std::string_view::npos;
}

// The exclusive end of the stretch that ends at `end` (negative: at the text's last character).
std::size_t StretchStop(std::string_view text, std::ptrdiff_t end) {
    if (end < 0) {
        return text.size();
    }
    std::size_t stop = static_cast<std::size_t>(end) + 1;
    return stop < text.size() ? stop : text.size();
}

// Skips the spaces before a first number, the number up to the next space (which must lie in
// the stretch) and the spaces after it; a non-space must follow in the stretch. Returns where
// the first number starts and where what follows it starts, or false.
bool SplitFirstNumber(std::string_view text, std::size_t start, std::size_t stop,
                      std::size_t& number, std::size_t& rest) {
    if (start >= stop) {
        return false;
    }
    std::size_t pos = start;
    while (pos < stop && text[pos] == ' ') {
        ++pos;
    }
    std::size_t space = text.find(' ', pos);
    if (space == std::string_view::npos || space >= stop) {
        return false;
    }
    number = pos;
    pos = space;
    while (pos < stop && text[pos] == ' ') {
        ++pos;
    }
    if (pos >= stop) {
        return false;
    }
    rest = pos;
    return true;
}

} // namespace

void FreePop3List(void* list) noexcept {
    std::free(list);
}

Pop3Session::Pop3Session() noexcept : Connection(SessionKind::Pop3) {
    SetPort(kDefaultPort);
}

Pop3Session::~Pop3Session() = default;

bool Pop3Session::Connect() {
    if (!WantsStartTls()) {
        // The greeting is read but not judged.
        return Connection::Connect() && ReadStatusLine();
    }
    bool ok;
    {
        // Before STLS only STLS itself (and QUIT) go out in the clear.
        Negotiation negotiation(*this);
        ok = Connection::Connect() && ReadStatusLine() && StartStls();
    }
    if (!ok && RequiresTls() && IsConnected() && !IsSecure()) {
        // Never left open unprotected, where a later command could carry a credential.
        Abandon(LastError());
    }
    return ok;
}

bool Pop3Session::StartStls() {
    if (!SendText("STLS\r\n", false) || !ReadStatusLine()) {
        return false;
    }
    if (!IsPositiveReply()) {
        // Not offered or refused: the opportunistic mode goes on in the clear.
        return RequiresTls() ? Fail(EmailResult::TlsNotOffered) : true;
    }
    // The status line must be all that came before the handshake.
    const std::string_view reply = LastReplyView();
    return StartTls(reply.find("\r\n") + 2 == reply.size());
}

bool Pop3Session::Disconnect() {
    if (!SendText("QUIT\r\n", false) || !ReadStatusLine()) {
        return false;
    }
    if (!IsPositiveReply()) {
        return Fail(EmailResult::UnexpectedReply);
    }
    logged_in_ = false;
    return Connection::Disconnect();
}

bool Pop3Session::IsPositiveStatusLine(std::string_view line) noexcept {
    return IsPositiveStatus(line) && !StatusHasNul(line);
}

bool Pop3Session::IsPositiveReply() const noexcept {
    return LastReply() != nullptr && IsPositiveStatusLine(LastReplyView());
}

std::size_t Pop3Session::AfterStatus() const noexcept {
    const std::string_view reply = LastReplyView();
    std::size_t start = 0;
    while (start < reply.size() && reply[start] == ' ') {
        ++start;
    }
    return start + 3;
}

Pop3Session::LineRead Pop3Session::ReadTwoNumbers(std::string_view text, std::size_t start,
                                                  std::ptrdiff_t end, std::uint32_t* first,
                                                  std::uint32_t* second,
                                                  bool first_is_count) noexcept {
    const std::size_t stop = StretchStop(text, end);
    std::size_t number = 0;
    std::size_t rest = 0;
    if (!SplitFirstNumber(text, start, stop, number, rest)) {
        return LineRead::Missing;
    }
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    if (!ReadDigits(text, number, stop, first_is_count ? 0 : 1, kMaxNumber, value) ||
        !ReadDigits(text, rest, stop, 0, UINT32_MAX, size)) {
        return LineRead::Malformed;
    }
    if (first != nullptr) {
        *first = value;
    }
    if (second != nullptr) {
        *second = size;
    }
    return LineRead::Read;
}

Pop3Session::LineRead Pop3Session::ReadNumberAndId(std::string_view text, std::size_t start,
                                                   std::ptrdiff_t end,
                                                   Pop3MessageIdEntry& entry) noexcept {
    const std::size_t stop = StretchStop(text, end);
    std::size_t number = 0;
    std::size_t rest = 0;
    if (!SplitFirstNumber(text, start, stop, number, rest)) {
        return LineRead::Missing;
    }
    // One past the longest ID an entry holds: a longer one would come back cut, and two IDs
    // that differ only after it would come back the same.
    std::size_t length = 0;
    while (rest + length < stop && length <= kMaxUniqueId) {
        const unsigned char c = static_cast<unsigned char>(text[rest + length]);
        if (c < 33 || c > 126) {
            break;
        }
        ++length;
    }
    if (length == 0) {
        return LineRead::Missing;
    }
    std::uint32_t value = 0;
    if (!ReadDigits(text, number, stop, 1, kMaxNumber, value)) {
        return LineRead::Malformed;
    }
    entry.message_number = static_cast<std::int32_t>(value);
    if (length > kMaxUniqueId) {
        entry.unique_id[0] = '\0';
        return LineRead::IdTooLong;
    }
    std::memcpy(entry.unique_id, text.data() + rest, length);
    entry.unique_id[length] = '\0';
    return LineRead::Read;
}

std::int32_t Pop3Session::CountListingLines(std::string_view text) noexcept {
    const std::size_t closing = text.find("\r\n.\r\n");
    if (closing == std::string_view::npos) {
        return -1;
    }
    std::int32_t count = 0;
    for (std::size_t pos = text.find("\r\n"); pos < closing; pos = text.find("\r\n", pos + 2)) {
        if (count == INT32_MAX) {
            break;
        }
        ++count;
    }
    return count;
}

namespace {

// Reads the lines of a listing reply (status line first, closing line last) into `entries`,
// which has room for `lines` of them, with `read_line(start, end, entry)`.
template <typename Entry, typename ReadLine>
EmailResult ReadListingLines(std::string_view text, Entry* entries, std::int32_t lines,
                             ReadLine read_line) {
    using LineRead = Pop3Session::LineRead;
    std::size_t pos = text.find("\r\n") + 2;
    std::int32_t filled = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos || filled == lines) {
            return EmailResult::OperationFailed;
        }
        // A NUL has no place in a listing line.
        if (text.substr(pos, end - pos).find('\0') != std::string_view::npos) {
            return EmailResult::UnexpectedReply;
        }
        switch (read_line(pos, static_cast<std::ptrdiff_t>(end) - 1, entries[filled])) {
        case LineRead::Read:
            break;
        case LineRead::Missing:
            return EmailResult::OperationFailed;
        case LineRead::Malformed:
        case LineRead::IdTooLong:
            return EmailResult::UnexpectedReply;
        }
        ++filled;
        if (text.compare(end + 2, 3, ".\r\n") == 0) {
            return filled == lines ? EmailResult::Success : EmailResult::OperationFailed;
        }
        pos = end + 2;
    }
}

} // namespace

EmailResult Pop3Session::ReadSizeListing(std::string_view text, Pop3MessageSizeEntry* entries,
                                         std::int32_t lines) noexcept {
    return ReadListingLines(
        text, entries, lines,
        [text](std::size_t start, std::ptrdiff_t end, Pop3MessageSizeEntry& entry) {
            std::uint32_t number = 0;
            std::uint32_t size = 0;
            const LineRead read = ReadTwoNumbers(text, start, end, &number, &size);
            if (read == LineRead::Read) {
                entry.message_number = static_cast<std::int32_t>(number);
                entry.size = size;
            }
            return read;
        });
}

EmailResult Pop3Session::ReadIdListing(std::string_view text, Pop3MessageIdEntry* entries,
                                       std::int32_t lines) noexcept {
    return ReadListingLines(
        text, entries, lines,
        [text](std::size_t start, std::ptrdiff_t end, Pop3MessageIdEntry& entry) {
            const LineRead read = ReadNumberAndId(text, start, end, entry);
            // An ID too long for the entry leaves it empty: that message has no ID a caller
            // could rely on, the others keep theirs.
            return read == LineRead::IdTooLong ? LineRead::Read : read;
        });
}

std::size_t Pop3Session::TakeMessageText(std::string& reply, std::size_t& start) noexcept {
    // The message ends with the CR LF that begins the first closing line (the read stopped
    // there; anything after it answers no command); the status line goes.
    const std::size_t end = reply.find("\r\n.\r\n") + 2;
    start = reply.find("\r\n") + 2;
    return UnstuffInPlace(&reply[0], start, end);
}

bool Pop3Session::ReadStatusLine() {
    return ReadReply("\r\n", false, nullptr, false, kMaxStatusOctets);
}

bool Pop3Session::CheckCommand(const std::int32_t* number) {
    if (!logged_in_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (number != nullptr && *number < 1) {
        return Fail(EmailResult::InvalidParameter);
    }
    return true;
}

bool Pop3Session::SimpleCommand(const char* command) {
    if (!SendText(command, false) || !ReadStatusLine()) {
        return false;
    }
    return IsPositiveReply() || Fail(EmailResult::UnexpectedReply);
}

bool Pop3Session::ListingCommand(const char* command, bool with_progress) {
    if (!SendText(command, false) ||
        !ReadReply("\r\n.\r\n", with_progress, &EndsAtNegativeStatus, false, kMaxListingOctets)) {
        return false;
    }
    return IsPositiveReply() || Fail(EmailResult::UnexpectedReply);
}

template <typename Entry, typename ReadListed>
bool Pop3Session::ReadListing(const char* command, Entry*& list, std::int32_t& count,
                              ReadListed read_listed) {
    list = nullptr;
    count = 0;
    if (!CheckCommand(nullptr) || !ListingCommand(command, false)) {
        return false;
    }
    const std::string_view text = LastReplyView();
    const std::int32_t lines = CountListingLines(text);
    if (lines < 0) {
        return Fail(EmailResult::OperationFailed);
    }
    if (lines == 0) {
        return true;
    }
    if (static_cast<std::size_t>(lines) > kMaxListingEntries) {
        return Fail(EmailResult::UnexpectedReply);
    }
    std::unique_ptr<Entry, void (*)(void*)> entries(
        static_cast<Entry*>(std::calloc(static_cast<std::size_t>(lines), sizeof(Entry))),
        &FreePop3List);
    if (entries == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    const EmailResult read = read_listed(text, entries.get(), lines);
    if (read != EmailResult::Success) {
        return Fail(read);
    }
    list = entries.release();
    count = lines;
    return true;
}

bool Pop3Session::NumberedCommand(const char* verb, std::int32_t number) {
    if (!CheckCommand(&number)) {
        return false;
    }
    char command[32];
    std::snprintf(command, sizeof command, "%s %d\r\n", verb, static_cast<int>(number));
    return SimpleCommand(command);
}

bool Pop3Session::Login(const char* user_name, const char* password) {
    if (!user_name_.Set(user_name) || !password_.Set(password)) {
        return Fail(EmailResult::NoMemory);
    }
    if (logged_in_ || user_name_.IsNull() || password_.IsNull()) {
        return Fail(EmailResult::OperationFailed);
    }
    // A line break would end the command early and start another one.
    if (HasLineBreak(user_name_.Chars()) || HasLineBreak(password_.Chars())) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (!allowed_.IsEmpty()) {
        return LoginWithMechanisms();
    }
    if (!SendSecret("USER ", user_name_)) {
        return false;
    }
    if (!IsPositiveReply()) {
        return Fail(EmailResult::UnexpectedReply);
    }
    if (!SendSecret("PASS ", password_)) {
        return false;
    }
    if (!IsPositiveReply()) {
        return Fail(EmailResult::AuthenticationFailed);
    }
    logged_in_ = true;
    return true;
}

bool Pop3Session::SendSecret(const char* verb, const Credential& secret) {
    const std::size_t verb_length = std::strlen(verb);
    const std::size_t length = verb_length + secret.Length() + 2;
    FieldText line;
    char* block = line.Allocate(length);
    if (block == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    std::memcpy(block, verb, verb_length);
    std::memcpy(block + verb_length, secret.Chars(), secret.Length());
    block[length - 2] = '\r';
    block[length - 1] = '\n';
    bool sent = SendText(block, false);
    WipeMemory(block, length);
    return sent && ReadStatusLine();
}

bool Pop3Session::ReadOfferedMechanisms(AuthMechanismSet& offered) {
    if (!SendText("CAPA\r\n", false) ||
        !ReadReply("\r\n.\r\n", false, &EndsAtNegativeStatus, false, kMaxCapabilityOctets)) {
        return false;
    }
    if (!IsPositiveReply()) {
        // A server from before CAPA (RFC 2449) still knows USER and PASS.
        offered.Add(AuthMechanism::Login);
        return true;
    }
    const std::string_view reply = LastReplyView();
    std::size_t start = reply.find("\r\n") + 2;
    for (;;) {
        const std::size_t end = reply.find("\r\n", start);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view line = reply.substr(start, end - start);
        if (line == ".") {
            break;
        }
        const std::string_view keyword = line.substr(0, line.find(' '));
        if (SameLetters(keyword, "USER")) {
            offered.Add(AuthMechanism::Login);
        } else if (SameLetters(keyword, "SASL") && keyword.size() < line.size()) {
            // LOGIN stands for USER and PASS here: SASL's LOGIN is passed over.
            AuthMechanismSet sasl;
            sasl.AddNames(line.substr(keyword.size() + 1));
            offered = AuthMechanismSet(
                offered.Bits() | (sasl.Bits() & ~static_cast<std::uint32_t>(AuthMechanism::Login)));
        }
        start = end + 2;
    }
    return true;
}

// POP3's side of a SASL exchange (RFC 5034): AUTH, "+" challenges, +OK on success, -ERR [AUTH]
// for refused credentials (RFC 3206); LOGIN stands for USER and PASS.
class Pop3Session::SaslWire final : public SaslTransport {
public:
    explicit SaslWire(Pop3Session& session) noexcept : session_(session) {}

    std::string CommandStart() override { return "AUTH "; }
    // An initial response goes with AUTH only while the command fits in 255 octets (RFC 5034
    // section 4).
    std::size_t MaxInitialLine() const noexcept override { return 255; }
    bool SendSecretLine(const Credential& line, bool) override {
        // The trace masks everything after the mechanism's name and every line until the end.
        return session_.SendText(line.Chars(), false);
    }
    Turn ReadTurn(std::string_view& challenge) override {
        if (!session_.ReadStatusLine()) {
            return Turn::Failed;
        }
        if (session_.IsPositiveReply()) {
            return Turn::Success;
        }
        const std::string_view reply = session_.LastReplyView();
        if (reply.size() >= 3 && reply[0] == '+' && (reply[1] == ' ' || reply[1] == '\r')) {
            challenge = reply.substr(1, reply.find("\r\n") - 1);
            return Turn::Challenge;
        }
        // Other failures are the mechanism's, and another may do better.
        return reply.find("[AUTH]") != std::string_view::npos ? Turn::Refused : Turn::Unavailable;
    }
    bool Cancel() override {
        return session_.SendText("*\r\n", false) && session_.ReadStatusLine();
    }
    void KeepReport(std::string_view report) override {
        session_.Reply().Append(report);
        session_.Reply().Append("\r\n", 2);
    }
    bool Fail(EmailResult code) override { return session_.Fail(code); }
    bool HasOwnLogin() const noexcept override { return true; }
    SaslOutcome OwnLogin() override { return session_.UserAndPass(); }

private:
    Pop3Session& session_;
};

bool Pop3Session::LoginWithMechanisms() {
    AuthMechanismSet offered;
    if (!ReadOfferedMechanisms(offered)) {
        return false;
    }
    const AuthMechanismSet candidates = allowed_.Both(offered);
    const SaslCredentials credentials{user_name_, password_, Host(), Port()};
    SaslWire wire(*this);
    if (!RunSaslLogin(candidates, credentials, wire)) {
        return false;
    }
    logged_in_ = true;
    return true;
}

SaslOutcome Pop3Session::UserAndPass() {
    if (!SendSecret("USER ", user_name_)) {
        return SaslOutcome::Failed;
    }
    if (!IsPositiveReply()) {
        return SaslOutcome::Unavailable;
    }
    if (!SendSecret("PASS ", password_)) {
        return SaslOutcome::Failed;
    }
    return IsPositiveReply() ? SaslOutcome::Success : SaslOutcome::Refused;
}

bool Pop3Session::Noop() {
    return CheckCommand(nullptr) && SimpleCommand("NOOP\r\n");
}

bool Pop3Session::GetDropListing(std::int32_t* count, std::uint32_t* total_size) {
    if (!CheckCommand(nullptr) || !SimpleCommand("STAT\r\n")) {
        return false;
    }
    std::uint32_t messages = 0;
    std::uint32_t octets = 0;
    const LineRead read =
        ReadTwoNumbers(LastReplyView(), AfterStatus(), -1, &messages, &octets, true);
    if (read != LineRead::Read) {
        return Fail(read == LineRead::Missing ? EmailResult::OperationFailed
                                              : EmailResult::UnexpectedReply);
    }
    if (count != nullptr) {
        *count = static_cast<std::int32_t>(messages);
    }
    if (total_size != nullptr) {
        *total_size = octets;
    }
    return true;
}

bool Pop3Session::GetMessageSize(std::int32_t number, std::uint32_t& size) {
    if (!NumberedCommand("LIST", number)) {
        return false;
    }
    std::uint32_t octets = 0;
    const LineRead read = ReadTwoNumbers(LastReplyView(), AfterStatus(), -1, nullptr, &octets);
    if (read != LineRead::Read) {
        return Fail(read == LineRead::Missing ? EmailResult::OperationFailed
                                              : EmailResult::UnexpectedReply);
    }
    size = octets;
    listed_number_ = number;
    listed_size_ = octets;
    return true;
}

bool Pop3Session::GetSizeList(Pop3MessageSizeEntry*& list, std::int32_t& count) {
    return ReadListing("LIST\r\n", list, count, &ReadSizeListing);
}

bool Pop3Session::GetUniqueId(std::int32_t number, Pop3MessageIdEntry& entry) {
    if (!NumberedCommand("UIDL", number)) {
        return false;
    }
    Pop3MessageIdEntry working{};
    const LineRead read = ReadNumberAndId(LastReplyView(), AfterStatus(), -1, working);
    if (read != LineRead::Read) {
        return Fail(read == LineRead::Missing ? EmailResult::OperationFailed
                                              : EmailResult::UnexpectedReply);
    }
    std::memcpy(entry.unique_id, working.unique_id, sizeof entry.unique_id);
    return true;
}

bool Pop3Session::GetIdList(Pop3MessageIdEntry*& list, std::int32_t& count) {
    return ReadListing("UIDL\r\n", list, count, &ReadIdListing);
}

bool Pop3Session::Retrieve(std::int32_t number, bool header_only, bool with_progress,
                           SharedText& text) {
    text.Release();
    if (!CheckCommand(&number)) {
        return false;
    }
    char command[32];
    std::snprintf(command, sizeof command, header_only ? "TOP %d 0\r\n" : "RETR %d\r\n",
                  static_cast<int>(number));
    // A whole message is read straight into the block it is handed on in, with room made once
    // for the size LIST gave or the status line announces (a header block is small: no room).
    std::string reply;
    if (!header_only && number == listed_number_) {
        try {
            reply.reserve(std::size_t{listed_size_} + listed_size_ / 64 + 512);
        } catch (...) {
            // Only a hint; the reply grows as it comes.
        }
    }
    if (!SendText(command, false) ||
        !ReadLongReply(reply, "\r\n.\r\n", with_progress, &EndsAtNegativeStatus,
                       header_only ? nullptr : &AnnouncedSize)) {
        return false;
    }
    if (!IsPositiveStatusLine(reply)) {
        // The refusal stays readable as the last reply, as for any other command (a positive
        // status line holding a NUL is no status line: the reply is refused all the same).
        Reply() = TextBuffer(reply.data(), reply.find("\r\n") + 2);
        return Fail(EmailResult::UnexpectedReply);
    }
    std::size_t start = 0;
    const std::size_t stop = TakeMessageText(reply, start);
    try {
        text = SharedText(std::move(reply)).Slice(start, stop - start);
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    return true;
}

bool Pop3Session::Retrieve(std::int32_t number, bool header_only, bool with_progress,
                           std::string& text) {
    text.clear();
    SharedText message;
    if (!Retrieve(number, header_only, with_progress, message)) {
        return false;
    }
    try {
        text.assign(message.View());
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    return true;
}

bool Pop3Session::GetMessage(std::int32_t number, std::uint32_t flags,
                             ReceiveProgressCallback progress, std::uintptr_t progress_data,
                             std::unique_ptr<ParsedMessage>& message) {
    if (!CheckCommand(&number)) {
        return false;
    }
    std::unique_ptr<ParsedMessage> parsed(new (std::nothrow) ParsedMessage());
    if (parsed == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    SharedText text;
    {
        ProgressInstall install(*this, progress, progress_data);
        if (!Retrieve(number, (flags & kGetHeadersOnly) != 0, progress != nullptr, text)) {
            return false;
        }
    }
    // The message keeps every octet the server sent; the parser decides what a NUL means.
    parsed->SetRawText(std::move(text));
    parsed->Parse(true);
    message = std::move(parsed);
    return true;
}

bool Pop3Session::MarkForDelete(std::int32_t number) {
    return NumberedCommand("DELE", number);
}

bool Pop3Session::UnmarkAll() {
    return CheckCommand(nullptr) && SimpleCommand("RSET\r\n");
}

} // namespace xamo
