// Secure sessions against real servers: a message goes out through Postfix over STARTTLS
// (submission port) or implicit TLS (SMTPS) and comes back through Dovecot over STLS or POP3S,
// and the scripted TLS servers of tests/servers/tls_scripted_servers.py misbehave one way each
// (a wrong name, a self-signed, expired or foreign certificate, TLS 1.1 only, no STARTTLS, a
// refused STARTTLS, octets injected after the STARTTLS reply). Every misbehaviour must fail
// with its own code and no credential may reach the server. Only the public interface is used.
//
// Settings come from the env file of tests/servers/start_servers.sh (XAMO_SERVER_HOST,
// XAMO_SUBMISSION_PORT, XAMO_SMTPS_PORT, XAMO_POP3_PORT, XAMO_POP3S_PORT, XAMO_TLS_CA_FILE,
// XAMO_TLS_SCRIPTED_DIR, XAMO_TEST_USER, XAMO_TEST_PASSWORD, XAMO_TEST_ADDRESS); the tests are
// skipped without them.
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A Unix path as the test program sees it: under wine the Unix root is drive Z:.
std::string HostPath(const std::string& unix_path) {
#ifdef _WIN32
    // Only an absolute path gets the drive prefix, so "/tmp/ca.pem" becomes "Z:/tmp/ca.pem"; an
    // empty setting stays empty and a relative path stays relative.
    if (!unix_path.empty() && unix_path[0] == '/')
        return "Z:" + unix_path;
#endif
    return unix_path;
}

// An unset variable and one set to nothing both give an empty string, so SetUp can test either
// case with empty().
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A file that cannot be opened gives an empty string instead of an error, so a log not yet written
// counts as having size 0. Binary mode keeps the octets as they are, which matters because the log
// offsets are octet counts.
std::string ReadFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The destroy call wants the address of the handle, and the by-value parameter supplies one.
// unique_ptr never calls the deleter for null.
struct SmtpDeleter {
    void operator()(XamoSession* s) const { Xamo_EmailDestroySmtpSession(&s); }
};
// SMTP and POP3 sessions share the handle type XamoSession, so the compiler cannot tell them
// apart; the separate wrapper types are what pair each session with its own destroy call.
struct Pop3Deleter {
    void operator()(XamoSession* s) const { Xamo_EmailDestroyPop3Session(&s); }
};
struct MessageDeleter {
    void operator()(XamoMessageHandle* m) const { Xamo_EmailFreeMessage(&m); }
};
using Smtp = std::unique_ptr<XamoSession, SmtpDeleter>;
using Pop3 = std::unique_ptr<XamoSession, Pop3Deleter>;
using Message = std::unique_ptr<XamoMessageHandle, MessageDeleter>;

// A failed creation is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value; the caller then gets an empty pointer.
Smtp NewSmtp(const std::string& host, int32_t port) {
    XamoSession* raw = nullptr;
    EXPECT_EQ(Xamo_EmailCreateSmtpSession(&raw, host.c_str(), port), XAMO_SUCCESS);
    // A default for all tests; those that need a quicker failure set a shorter time-out
    // afterwards.
    if (raw != nullptr)
        Xamo_EmailSmtpSetTimeout(raw, 20);
    return Smtp(raw);
}

Pop3 NewPop3(const std::string& host, int32_t port) {
    XamoSession* raw = nullptr;
    EXPECT_EQ(Xamo_EmailCreatePop3Session(&raw, host.c_str(), port), XAMO_SUCCESS);
    if (raw != nullptr)
        Xamo_EmailPop3SetTimeout(raw, 20);
    return Pop3(raw);
}

// Asks twice: once with a null buffer for the size, then again for the text. The result is empty
// when a call fails or when there is no text, and the tests take an empty result to mean that no
// TLS is in force.
std::string SecurityInfo(XamoSession* session) {
    int32_t size = 0;
    if (Xamo_EmailGetSessionSecurityInfo(session, nullptr, &size) != XAMO_SUCCESS || size <= 1)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (Xamo_EmailGetSessionSecurityInfo(session, &text[0], &size) != XAMO_SUCCESS)
        return {};
    // The second call's size is taken as the length of the text, which cuts off the spare room
    // reserved for the terminator.
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Serves the failure messages of the assertions only. The buffer starts empty, so a failed query
// simply adds nothing to the message.
std::string SmtpReply(XamoSession* session) {
    char reply[512] = "";
    uint32_t size = sizeof reply;
    Xamo_EmailSmtpGetLastServerResponse(session, reply, &size);
    return reply;
}

// Every trace line, as "> sent", "< received" or "* note".
void XAMO_CALL CollectTrace(XamoSession*, int32_t direction, const char* line, uintptr_t data) {
    // The opaque value is the address of the caller's std::string, so that string has to outlive
    // the tracing session; the tests declare it before the block that holds the session.
    std::string& trace = *reinterpret_cast<std::string*>(data);
    trace += direction == XAMO_TRACE_SENT ? "> " : direction == XAMO_TRACE_RECEIVED ? "< " : "* ";
    trace += line;
    // Ending each entry with a newline lets the tests match whole lines, such as "> STARTTLS\n".
    trace += "\n";
}

class SecureServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = Env("XAMO_SERVER_HOST");
        ca_file_ = HostPath(Env("XAMO_TLS_CA_FILE"));
        user_ = Env("XAMO_TEST_USER");
        password_ = Env("XAMO_TEST_PASSWORD");
        address_ = Env("XAMO_TEST_ADDRESS");
        scripted_dir_ = Env("XAMO_TLS_SCRIPTED_DIR");
        // A skip in SetUp also keeps the test body from running, so the tests may rely on these
        // settings being present.
        if (host_.empty() || Env("XAMO_TLS_CA_FILE").empty() || user_.empty() ||
            password_.empty() || scripted_dir_.empty() || Env("XAMO_SMTPS_PORT").empty())
            GTEST_SKIP() << "no TLS test servers (run tests/servers/with_servers.sh)";
        // The file holds pairs of a scenario name and a port, split by white space. Reading stops
        // at the first pair that does not parse, and a repeated name keeps its last port.
        std::istringstream ports(ReadFile(HostPath(scripted_dir_ + "/ports")));
        std::string name;
        int32_t port = 0;
        while (ports >> name >> port)
            scripted_ports_[name] = port;
        // A missing ports file reads as empty text and ends up here too.
        if (scripted_ports_.empty())
            GTEST_SKIP() << "the scripted TLS servers are not running";
    }

    // Takes the name of a variable, not a number; an unset or non-numeric setting gives 0.
    int32_t Port(const char* variable) { return std::atoi(Env(variable).c_str()); }

    // Trusts the test CA alone.
    void TrustTestCa(XamoSession* session) {
        // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(Xamo_EmailSetSessionTrust(session, ca_file_.c_str(), XAMO_TRUST_CA_FILE_ONLY),
                  XAMO_SUCCESS);
    }

    // What a scripted server recorded since `offset`.
    std::string ScriptedLog(const std::string& scenario, std::size_t offset = 0) {
        // For a log of 120 octets and an offset of 100 this gives the last 20; an offset at or
        // past the end gives an empty string.
        std::string text = ReadFile(HostPath(scripted_dir_ + "/" + scenario + ".log"));
        return offset < text.size() ? text.substr(offset) : std::string();
    }
    // Take this before connecting. The logs are shared by several tests and keep growing, so the
    // size marks where the records of the coming connection start.
    std::size_t ScriptedLogSize(const std::string& scenario) {
        return ScriptedLog(scenario).size();
    }

    // Opens a new session for each count, because a POP3 session sees the mailbox as it was at
    // login and would not show mail that arrives later. Any failed step gives -1, which no real
    // count can be.
    int32_t MessageCount() {
        Pop3 pop3 = NewPop3(host_, Port("XAMO_POP3_PORT"));
        int32_t count = -1;
        if (Xamo_EmailPop3Connect(pop3.get()) != XAMO_SUCCESS ||
            Xamo_EmailPop3Login(pop3.get(), user_.c_str(), password_.c_str(), 0) != XAMO_SUCCESS ||
            Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr) != XAMO_SUCCESS)
            count = -1;
        Xamo_EmailPop3Disconnect(pop3.get());
        return count;
    }

    std::string host_;
    // Already converted by HostPath, unlike scripted_dir_, which stays a Unix path and is
    // converted at each use.
    std::string ca_file_;
    std::string user_;
    std::string password_;
    std::string address_;
    std::string scripted_dir_;
    // Looking up an unknown scenario with [] would insert it with port 0.
    std::map<std::string, int32_t> scripted_ports_;
};

// ---- round trips through Postfix and Dovecot ---------------------------------------------

struct RoundTrip {
    // Goes into the test name, the temporary file name and the subject, so it must be unique among
    // the rows and use only characters that GoogleTest allows in names.
    const char* name;
    const char* host; // null: XAMO_SERVER_HOST (an IP address), else a DNS name
    int32_t smtp_mode;
    // The name of the environment variable that holds the port, resolved through Port() when the
    // test runs.
    const char* smtp_port;
    int32_t pop3_mode;
    const char* pop3_port;
};

class SecureRoundTripTest : public SecureServerTest,
                            public ::testing::WithParamInterface<RoundTrip> {};

// Counts the mailbox, sends one message, waits until the count has grown, then fetches the
// messages and picks its own by subject. Mode and trust are set before each connect, since the
// handshake takes place inside the connect call.
TEST_P(SecureRoundTripTest, MessageSurvivesSendAndFetch) {
    const RoundTrip& p = GetParam();
    const std::string host = p.host != nullptr ? p.host : host_;

    // An attachment of random octets over many TLS records.
    std::string payload(300000, '\0');
    // The fixed seed gives the same octets on every run. Base64 turns the 300000 octets into
    // 400000 characters before line breaks, and a TLS record carries at most 16384, so the body
    // needs at least 25 records.
    std::mt19937 random(7);
    for (char& c : payload)
        c = static_cast<char>(random() & 0xFF);
    const fs::path file =
        fs::temp_directory_path() / ("xamo-secure-" + std::string(p.name) + ".bin");
    {
        // The inner block closes the stream, so all octets are in the file before it is attached.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    }
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    // Ownership is taken at once, so an ASSERT that returns early below still frees the message.
    Message message(raw);
    // The casts are needed because the mailbox fields are not const.
    const XamoMailbox author = {const_cast<char*>("alice@example.org"), nullptr};
    const XamoMailbox to = {const_cast<char*>(address_.c_str()), nullptr};
    const std::string subject = std::string("secure round trip ") + p.name;
    ASSERT_EQ(Xamo_EmailAddAuthor(message.get(), &author), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(message.get(), &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(message.get(), subject.c_str()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message.get(), file.string().c_str(), XAMO_ENCODING_BASE64,
                                      nullptr, nullptr),
              XAMO_SUCCESS);
    // Has to be taken before sending; both the wait and the final check compare against it.
    const int32_t before = MessageCount();
    ASSERT_GE(before, 0);

    {
        Smtp smtp = NewSmtp(host, Port(p.smtp_port));
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(smtp.get(), p.smtp_mode), XAMO_SUCCESS);
        TrustTestCa(smtp.get());
        ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS) << SmtpReply(smtp.get());
        const std::string info = SecurityInfo(smtp.get());
        // rfind with position 0 tests for a prefix, so any TLS 1.x version passes.
        EXPECT_EQ(info.rfind("TLSv1.", 0), 0u) << info;
        // Expected in the rows that connect by IP address as well, not just in those that use the
        // name.
        EXPECT_NE(info.find("CN=localhost"), std::string::npos) << info;
        // Postfix offers AUTH on the submission port only once TLS is up.
        ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(smtp.get(), user_.c_str(), password_.c_str()),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
        ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), message.get(), 0, nullptr, 0), XAMO_SUCCESS)
            << SmtpReply(smtp.get());
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    // Removed only after the send, so the file is there however late the library reads it.
    fs::remove(file);
    // Postfix accepts a message first and delivers it afterwards, so the mailbox is polled for up
    // to 30 seconds. A poll that fails returns -1, which is not above the old count, and is
    // therefore just tried again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (MessageCount() <= before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Opened after the wait, so that its view of the mailbox includes the new message.
    Pop3 pop3 = NewPop3(host, Port(p.pop3_port));
    ASSERT_EQ(Xamo_EmailSetSessionSecurity(pop3.get(), p.pop3_mode), XAMO_SUCCESS);
    TrustTestCa(pop3.get());
    ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
    EXPECT_EQ(SecurityInfo(pop3.get()).rfind("TLSv1.", 0), 0u);
    ASSERT_EQ(Xamo_EmailPop3Login(pop3.get(), user_.c_str(), password_.c_str(), 0), XAMO_SUCCESS);
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
    ASSERT_GT(count, before) << "Postfix did not deliver the message";
    bool found = false;
    // POP3 numbers messages from 1. The loop does not stop at a match: the subject is the same on
    // every run, so messages left by an earlier run are checked and deleted too.
    for (int32_t n = 1; n <= count; ++n) {
        XamoMessageHandle* fetched_raw = nullptr;
        ASSERT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &fetched_raw, n, 0, nullptr, 0),
                  XAMO_SUCCESS);
        Message fetched(fetched_raw);
        // Starts empty, so a message whose subject cannot be read does not match and is passed
        // over.
        char got_subject[200] = "";
        int32_t size = sizeof got_subject;
        Xamo_EmailGetSubject(fetched.get(), got_subject, &size);
        if (subject != got_subject)
            continue;
        found = true;
        XamoMessageHandle* attachment_raw = nullptr;
        ASSERT_EQ(Xamo_EmailGetAttachment(fetched.get(), &attachment_raw, 0), XAMO_SUCCESS);
        // Declared after the fetched message and so released before it.
        Message attachment(attachment_raw);
        int32_t length = 0;
        // The null buffer asks for the decoded length, which then sizes the string for the second
        // call.
        ASSERT_EQ(Xamo_EmailGetDecodedMimeEntityBody(attachment.get(), nullptr, &length),
                  XAMO_SUCCESS);
        std::string decoded(static_cast<std::size_t>(length), '\0');
        ASSERT_EQ(Xamo_EmailGetDecodedMimeEntityBody(attachment.get(), &decoded[0], &length),
                  XAMO_SUCCESS);
        decoded.resize(static_cast<std::size_t>(length));
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary strings on a
        // mismatch.
        EXPECT_TRUE(decoded == payload) << "the attachment differs after the round trip";
        EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), n), XAMO_SUCCESS);
    }
    EXPECT_TRUE(found);
    // A POP3 server removes marked messages only when the session ends with QUIT, so this orderly
    // end is what cleans the mailbox.
    EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
}

// Crosses STARTTLS and implicit TLS with connecting by address and by name. The third row fetches
// in the opportunistic mode, which must still end up in TLS, as the test demands a TLS version in
// the security text.
INSTANTIATE_TEST_SUITE_P(
    Modes, SecureRoundTripTest,
    ::testing::Values(RoundTrip{"StartTlsByAddress", nullptr, XAMO_SECURITY_STARTTLS,
                                "XAMO_SUBMISSION_PORT", XAMO_SECURITY_STARTTLS, "XAMO_POP3_PORT"},
                      RoundTrip{"ImplicitTlsByAddress", nullptr, XAMO_SECURITY_TLS,
                                "XAMO_SMTPS_PORT", XAMO_SECURITY_TLS, "XAMO_POP3S_PORT"},
                      RoundTrip{"StartTlsByName", "localhost", XAMO_SECURITY_STARTTLS,
                                "XAMO_SUBMISSION_PORT", XAMO_SECURITY_STARTTLS_IF_OFFERED,
                                "XAMO_POP3_PORT"},
                      RoundTrip{"ImplicitTlsByName", "localhost", XAMO_SECURITY_TLS,
                                "XAMO_SMTPS_PORT", XAMO_SECURITY_TLS, "XAMO_POP3S_PORT"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST_F(SecureServerTest, TraceShowsTheDialogueWithSecretsMasked) {
    // Lives outside both blocks: it outlasts the sessions and gathers the SMTP dialogue followed
    // by the POP3 one.
    std::string trace;
    {
        Smtp smtp = NewSmtp(host_, Port("XAMO_SUBMISSION_PORT"));
        Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_STARTTLS);
        TrustTestCa(smtp.get());
        // Set before connecting, so that the greeting and the STARTTLS exchange are recorded.
        ASSERT_EQ(Xamo_EmailSetSessionTrace(smtp.get(), CollectTrace,
                                            reinterpret_cast<uintptr_t>(&trace)),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
        // No mechanisms are selected in this test, and the expected lines below show that the
        // login then goes by AUTH LOGIN.
        Xamo_EmailSmtpSetAuthInfo(smtp.get(), user_.c_str(), password_.c_str());
        ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    {
        Pop3 pop3 = NewPop3(host_, Port("XAMO_POP3S_PORT"));
        Xamo_EmailSetSessionSecurity(pop3.get(), XAMO_SECURITY_TLS);
        TrustTestCa(pop3.get());
        Xamo_EmailSetSessionTrace(pop3.get(), CollectTrace, reinterpret_cast<uintptr_t>(&trace));
        ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Login(pop3.get(), user_.c_str(), password_.c_str(), 0),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }
    // Each piece may occur anywhere in the trace; the order is not checked. A bare line of
    // asterisks is a masked answer in the AUTH LOGIN exchange, while PASS keeps its verb and hides
    // only the argument.
    for (const char* expected :
         {"> STARTTLS\n", "< 220 ", "* TLS established: TLSv1.", "> AUTH LOGIN\n", "> ********\n",
          "< 235 ", "> QUIT\n", "< 221 ", "> USER ", "> PASS ********\n", "< +OK"}) {
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\n" << trace;
    }
    EXPECT_EQ(trace.find(password_), std::string::npos) << trace;
    // EHLO once before STARTTLS and once more after it, since nothing learnt before counts.
    std::size_t ehlo = 0;
    // Each search starts one character after the last hit. The POP3 session in the same trace
    // sends no EHLO, so the count belongs to SMTP alone.
    for (std::size_t at = trace.find("> EHLO "); at != std::string::npos;
         at = trace.find("> EHLO ", at + 1))
        ++ehlo;
    EXPECT_EQ(ehlo, 2u) << trace;
}

// The submission port offers AUTH only after STARTTLS: the mechanisms come from the EHLO that
// follows the handshake, and the strongest one there, SCRAM-SHA-256, is used; so over POP3S.
TEST_F(SecureServerTest, MechanismsComeFromTheCapabilitiesAfterTheHandshake) {
    // The token mechanisms are allowed as well, so the test also shows that a login with a
    // password settles on SCRAM.
    const uint32_t all = XAMO_AUTH_LOGIN | XAMO_AUTH_PLAIN | XAMO_AUTH_CRAM_MD5 |
                         XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_XOAUTH2 | XAMO_AUTH_OAUTHBEARER;
    std::string trace;
    {
        Smtp smtp = NewSmtp(host_, Port("XAMO_SUBMISSION_PORT"));
        Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_STARTTLS);
        TrustTestCa(smtp.get());
        Xamo_EmailSetSessionTrace(smtp.get(), CollectTrace, reinterpret_cast<uintptr_t>(&trace));
        ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
        // Set on an open connection but before the login, which is where the mechanism is chosen.
        ASSERT_EQ(Xamo_EmailSetAuthMechanisms(smtp.get(), all), XAMO_SUCCESS);
        Xamo_EmailSmtpSetAuthInfo(smtp.get(), user_.c_str(), password_.c_str());
        ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    {
        Pop3 pop3 = NewPop3(host_, Port("XAMO_POP3S_PORT"));
        Xamo_EmailSetSessionSecurity(pop3.get(), XAMO_SECURITY_TLS);
        TrustTestCa(pop3.get());
        Xamo_EmailSetSessionTrace(pop3.get(), CollectTrace, reinterpret_cast<uintptr_t>(&trace));
        ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetAuthMechanisms(pop3.get(), all), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Login(pop3.get(), user_.c_str(), password_.c_str(), 0),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }
    // If the note is missing this is npos, the largest value, so the order check below fails as it
    // should.
    const std::size_t tls = trace.find("* TLS established");
    const std::size_t auth = trace.find("> AUTH SCRAM-SHA-256 ********\n");
    ASSERT_NE(auth, std::string::npos) << trace;
    EXPECT_LT(tls, auth) << trace;
    // The sessions were traced one after the other, so the first match is the SMTP login and the
    // second, searched for past it, is the POP3 one.
    EXPECT_NE(trace.find("> AUTH SCRAM-SHA-256 ********\n", auth + 1), std::string::npos) << trace;
    EXPECT_EQ(trace.find(password_), std::string::npos) << trace;
}

// The TLS server name extension carries DNS names and not IP addresses. The same server is reached
// both ways, and its log tells which name it was given.
TEST_F(SecureServerTest, ServerNameGoesOnlyWithHostNames) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // Taken anew for each host, so the second pass does not match the record of the first.
        const std::size_t logged = ScriptedLogSize("good");
        Smtp smtp = NewSmtp(host, scripted_ports_["good"]);
        Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_TLS);
        TrustTestCa(smtp.get());
        ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
        const std::string log = ScriptedLog("good", logged);
        EXPECT_NE(log.find(std::string(host) == "localhost" ? "sni: localhost\n" : "sni: None\n"),
                  std::string::npos)
            << log;
    }
}

// ---- the scripted misbehaviours ------------------------------------------------------------

struct Misbehaviour {
    // Both the key into scripted_ports_ and the stem of the server's log file name.
    const char* scenario;
    bool pop3;
    int32_t mode;
    // The code that the connect call itself must return.
    int32_t expected;
    const char* host = nullptr; // null: XAMO_SERVER_HOST (an IP address)
};

class MisbehavingServerTest : public SecureServerTest,
                              public ::testing::WithParamInterface<Misbehaviour> {};

// Connects to one scripted server, expects the row's code, then tries to use the dead session, and
// finally reads the server's log to see what really arrived.
TEST_P(MisbehavingServerTest, FailsWithItsCodeAndSendsNoCredential) {
    const Misbehaviour& p = GetParam();
    // Checked first, because the lookups below would otherwise create the entry with port 0.
    ASSERT_TRUE(scripted_ports_.count(p.scenario)) << p.scenario;
    const std::size_t logged = ScriptedLogSize(p.scenario);
    const std::string secret = "not-for-" + std::string(p.scenario);
    const std::string host = p.host != nullptr ? p.host : host_;
    if (p.pop3) {
        Pop3 pop3 = NewPop3(host, scripted_ports_[p.scenario]);
        // Replaces the longer default from NewPop3.
        Xamo_EmailPop3SetTimeout(pop3.get(), 5);
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(pop3.get(), p.mode), XAMO_SUCCESS);
        TrustTestCa(pop3.get());
        // EXPECT and not ASSERT, so that a wrong code does not keep the log from being examined.
        EXPECT_EQ(Xamo_EmailPop3Connect(pop3.get()), p.expected);
        EXPECT_EQ(SecurityInfo(pop3.get()), "");
        // The failed connection is closed: a login now has nothing to go out on.
        EXPECT_EQ(Xamo_EmailPop3Login(pop3.get(), "someone", secret.c_str(), 0),
                  XAMO_OPERATION_FAILED);
    } else {
        Smtp smtp = NewSmtp(host, scripted_ports_[p.scenario]);
        Xamo_EmailSmtpSetTimeout(smtp.get(), 5);
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(smtp.get(), p.mode), XAMO_SUCCESS);
        TrustTestCa(smtp.get());
        // The credentials are handed over before connecting, so the session already holds them
        // while the server misbehaves.
        ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(smtp.get(), "someone", secret.c_str()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpConnect(smtp.get()), p.expected);
        EXPECT_EQ(SecurityInfo(smtp.get()), "");
        EXPECT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_OPERATION_FAILED);
        // A raw command must be refused as well; had it gone out, its verb would show up in the
        // log.
        EXPECT_EQ(Xamo_EmailSmtpSendCommand(smtp.get(), "AUTH PLAIN"), XAMO_OPERATION_FAILED);
    }
    // The server writes its record when the connection has ended.
    std::string log;
    // Waits up to 5 seconds, 50 times 100 ms. A final newline shows that the last line is
    // complete, and the injection scenarios must also have written their "after reply:" record. If
    // the time runs out, the checks run on whatever has been logged.
    for (int i = 0; i < 50; ++i) {
        log = ScriptedLog(p.scenario, logged);
        if (!log.empty() && log.back() == '\n' &&
            (std::string(p.scenario).find("injection") == std::string::npos ||
             log.find("after reply:") != std::string::npos))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(log.find("AUTH"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
    // The STARTTLS rows are left out, since their first commands have to go in the clear. "C: "
    // marks a client command in the log.
    if (p.mode == XAMO_SECURITY_TLS) {
        // Not a single command: a certificate is judged before anything is sent (Schannel
        // judges it after the handshake has finished, OpenSSL during it).
        EXPECT_EQ(log.find("C: "), std::string::npos) << log;
    }
    // Chosen by the scenario name, so a new scenario with "injection" in its name gets this check
    // and the longer wait above.
    if (std::string(p.scenario).find("injection") != std::string::npos) {
        // Not even a ClientHello went out after the forged reply.
        EXPECT_NE(log.find("after reply: 0 octets"), std::string::npos) << log;
    }
}

// The wrong name is tried against an IP address and a DNS name. The injection also runs in the
// opportunistic mode, which must fail there and not fall back to plain text.
INSTANTIATE_TEST_SUITE_P(
    Matrix, MisbehavingServerTest,
    ::testing::Values(
        Misbehaviour{"wrong-name", false, XAMO_SECURITY_TLS, XAMO_CERTIFICATE_REJECTED},
        Misbehaviour{"wrong-name", false, XAMO_SECURITY_TLS, XAMO_CERTIFICATE_REJECTED,
                     "localhost"},
        Misbehaviour{"self-signed", false, XAMO_SECURITY_TLS, XAMO_CERTIFICATE_REJECTED},
        Misbehaviour{"expired", false, XAMO_SECURITY_TLS, XAMO_CERTIFICATE_REJECTED},
        Misbehaviour{"unknown-ca", false, XAMO_SECURITY_TLS, XAMO_CERTIFICATE_REJECTED},
        Misbehaviour{"tls11-only", false, XAMO_SECURITY_TLS, XAMO_TLS_FAILED},
        Misbehaviour{"no-starttls", false, XAMO_SECURITY_STARTTLS, XAMO_TLS_NOT_OFFERED},
        Misbehaviour{"starttls-454", false, XAMO_SECURITY_STARTTLS, XAMO_TLS_NOT_OFFERED},
        Misbehaviour{"starttls-injection", false, XAMO_SECURITY_STARTTLS, XAMO_TLS_FAILED},
        Misbehaviour{"starttls-injection", false, XAMO_SECURITY_STARTTLS_IF_OFFERED,
                     XAMO_TLS_FAILED},
        Misbehaviour{"stls-refused", true, XAMO_SECURITY_STARTTLS, XAMO_TLS_NOT_OFFERED},
        Misbehaviour{"stls-injection", true, XAMO_SECURITY_STARTTLS, XAMO_TLS_FAILED},
        Misbehaviour{"wrong-name", true, XAMO_SECURITY_TLS, XAMO_CERTIFICATE_REJECTED}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) {
        // GoogleTest wants unique names without hyphens. The mode number and the "_by_name" suffix
        // separate rows that share a scenario: the SMTP row for wrong-name with a host starts with
        // "Smtp_wrong_name_mode" and ends with "_by_name".
        std::string name = std::string(info.param.pop3 ? "Pop3_" : "Smtp_") + info.param.scenario +
                           "_mode" + std::to_string(info.param.mode) +
                           (info.param.host != nullptr ? "_by_name" : "");
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// One session makes both attempts, so this also shows that a rejected connection leaves the
// session usable and that trust can be changed in between.
TEST_F(SecureServerTest, SystemTrustAloneRejectsTheTestCertificate) {
    // Without the test CA the good server is unknown: the system's anchors do not vouch for it.
    Smtp smtp = NewSmtp(host_, scripted_ports_["good"]);
    ASSERT_EQ(Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_TLS), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_CERTIFICATE_REJECTED);
    // The CA file added to the system's anchors makes it trusted.
    ASSERT_EQ(Xamo_EmailSetSessionTrust(smtp.get(), ca_file_.c_str(), 0), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS) << SmtpReply(smtp.get());
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
}

// These scenarios are rejected in the matrix above when the test CA is trusted; here only the
// trust setting differs.
TEST_F(SecureServerTest, NoVerifyAcceptsAnyCertificate) {
    for (const char* scenario : {"self-signed", "wrong-name", "expired"}) {
        SCOPED_TRACE(scenario);
        Smtp smtp = NewSmtp(host_, scripted_ports_[scenario]);
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_TLS), XAMO_SUCCESS);
        // No CA file is given, as nothing is checked against it.
        ASSERT_EQ(Xamo_EmailSetSessionTrust(smtp.get(), nullptr, XAMO_TRUST_NO_VERIFY),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS) << SmtpReply(smtp.get());
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
}

// The same server gives XAMO_TLS_NOT_OFFERED in the matrix above, where STARTTLS is required.
TEST_F(SecureServerTest, OpportunisticModeGoesOnInTheClearWithoutStartTls) {
    Smtp smtp = NewSmtp(host_, scripted_ports_["no-starttls"]);
    ASSERT_EQ(Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_STARTTLS_IF_OFFERED),
              XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    // The empty text shows that the connection succeeded without TLS.
    EXPECT_EQ(SecurityInfo(smtp.get()), "");
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
}

TEST_F(SecureServerTest, DisconnectSendsCloseNotifyAndPeerCloseNotifyEndsTheStream) {
    const std::size_t logged = ScriptedLogSize("good");
    Smtp smtp = NewSmtp(host_, scripted_ports_["good"]);
    Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_TLS);
    TrustTestCa(smtp.get());
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    std::string log;
    // The log starts empty, so the loop waits and reads at least once, and for at most about 5
    // seconds.
    for (int i = 0; i < 50 && log.find("close_notify") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = ScriptedLog("good", logged);
    }
    EXPECT_NE(log.find("close_notify received"), std::string::npos) << log;

    // The server ends TLS with close_notify but keeps the socket open: the reply read ends at
    // once instead of waiting out the time-out.
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    // Kept well above the 5 second limit checked at the end: a read that waited out this time-out
    // would then fail the test.
    Xamo_EmailSmtpSetTimeout(smtp.get(), 15);
    // Started after the connect, so the handshake is not part of the measured time.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(smtp.get(), "XCLOSE"), XAMO_CONNECTION_CLOSED);
    // A later read finds the same end of the stream.
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_CONNECTION_CLOSED);
    // Covers the command and the disconnect together.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(SecureServerTest, WritingToAClosedPeerFailsWithoutASignal) {
    // After XCLOSE the server ends TLS; what the client sends next makes it close the socket,
    // and later writes meet a closed peer. The process must live on (no SIGPIPE).
    Smtp smtp = NewSmtp(host_, scripted_ports_["good"]);
    Xamo_EmailSetSessionSecurity(smtp.get(), XAMO_SECURITY_TLS);
    TrustTestCa(smtp.get());
    Xamo_EmailSmtpSetTimeout(smtp.get(), 5);
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(smtp.get(), "XCLOSE"), XAMO_CONNECTION_CLOSED);
    // "NOOP " and 1048576 letters, 1048581 octets in all, so each attempt pushes a large amount of
    // data at the socket.
    const std::string big = "NOOP " + std::string(1 << 20, 'x');
    bool socket_error = false;
    // The system may accept a write to a closed peer and report the failure only on a later one,
    // so up to 20 attempts are made with pauses in between for the reset to arrive.
    for (int i = 0; i < 20 && !socket_error; ++i) {
        const int32_t rc = Xamo_EmailSmtpSendCommand(smtp.get(), big.c_str());
        // Every attempt must fail, but the first ones may do so with a code other than the socket
        // error.
        EXPECT_NE(rc, XAMO_SUCCESS);
        socket_error = rc == XAMO_SOCKET_ERROR;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // At least one attempt has to report the failed write itself, and reaching this line shows
    // that no signal ended the process.
    EXPECT_TRUE(socket_error);
}

} // namespace
