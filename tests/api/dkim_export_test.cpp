// The DKIM exports: the RFC 8463 example read from a file and verified through a caller's key
// lookup, signed files, the argument checks, and python3-dkim (dkimpy) as the independent judge
// of what the library signs and of what the library verifies.
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Directory that holds the keys, the key records and the sample message. It ends in a slash, so
// callers append a bare file name to it.
const std::string kDkim = std::string(XAMO_TEST_DATA_DIR) + "/dkim/";

// Binary mode keeps every CR LF as stored, which matters because a DKIM signature covers exact
// octets. A file that cannot be opened gives an empty string and no test failure here, so a
// missing file shows up only in a later check.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode stops a platform from turning "\r\n" into "\r\r\n". An existing file is replaced,
// which lets the judge tests reuse one path for every message, and the stream closes on return, so
// the file is complete before the library or Python opens it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The counter makes names differ from call to call, and the tag keeps an input and an output path
// apart even if both read the same counter value. The directory is put straight before the name,
// with no separator added.
std::string TempPath(const std::string& tag) {
    std::string dir;
    xamo::platform::TemporaryDirectory(dir);
    return dir + "xamo_dkim_" + tag + "_" + std::to_string(xamo::platform::PerformanceCounter());
}

// Builds the map that LookUp searches: one record per line of keys.txt, the DNS name first, then a
// tab, then the record text. Each call returns a fresh map, so a test can change its copy without
// touching another test.
std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> records;
    std::istringstream lines(ReadFile(kDkim + "keys.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first tab splits the line; a later one would stay in the record.
        const std::size_t tab = line.find('\t');
        records[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return records;
}

// The caller's lookup: `data` is a map of records; a record longer than the buffer is asked for
// again with a buffer of its size.
int32_t XAMO_CALL LookUp(const char* name, char* buffer, int32_t* size, void* data) {
    // The cast is unchecked, so whoever passes LookUp must pass the address of such a map as the
    // data, and the map must live until the verifying call returns.
    const auto& records = *static_cast<std::map<std::string, std::string>*>(data);
    const auto found = records.find(name);
    if (found == records.end()) {
        // A missing name is a final answer, reported as "no key record", unlike the temporary
        // failure below, which may succeed if tried again.
        return XAMO_DKIM_KEY_NOT_FOUND;
    }
    // The text "temporary" stands in for a record to make the lookup fail for now; the first test
    // uses it to get XAMO_DKIM_TEMPERROR.
    if (found->second == "temporary") {
        return XAMO_DKIM_KEY_TEMPORARY_FAILURE;
    }
    const auto length = static_cast<int32_t>(found->second.size());
    // The size comes in as the room in the buffer and goes out as the length of the record. A
    // record that does not fit is not copied, yet the answer is still "found": the larger size
    // alone tells the library to ask again. No terminating zero is written or counted.
    if (length <= *size) {
        std::memcpy(buffer, found->second.data(), found->second.size());
    }
    *size = length;
    return XAMO_DKIM_KEY_FOUND;
}

// Reads one text field of the signature at the index, and its result code along with it. The first
// call passes no buffer and learns the size, the second fills a buffer of that size. The result
// pointer may be null when only the text is wanted.
std::string Text(XamoMessageHandle* message, int32_t index, int32_t field, int32_t* result) {
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, index, result, field, nullptr, &size), XAMO_SUCCESS);
    std::vector<char> buffer(static_cast<std::size_t>(size));
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, index, result, field, buffer.data(), &size),
              XAMO_SUCCESS);
    // The string is built from the size and not from a terminating zero, so an empty field, such
    // as the reason of a passing signature, gives an empty string.
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// The results of verifying a message file with the records given.
struct Verified {
    // Both vectors run in step: the entry at i in each belongs to signature i of the message.
    std::vector<int32_t> results;
    std::vector<std::string> reasons;
    std::string authentication;
};

// Loads, verifies, collects and frees in one go. The records are taken by value, so a caller can
// pass a temporary map and its copy still outlives the lookups. Failures are recorded without
// stopping, so a caller should check the number of results before indexing them.
Verified Verify(const std::string& path, std::map<std::string, std::string> records) {
    Verified out;
    XamoMessageHandle* message = nullptr;
    EXPECT_EQ(Xamo_EmailLoadMessage(&message, path.c_str()), XAMO_SUCCESS);
    // Starting below zero means that a call which fails without setting the count leaves the loop
    // with nothing to read.
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailVerifyDkim(message, LookUp, &records, &count), XAMO_SUCCESS);
    for (int32_t i = 0; i < count; ++i) {
        int32_t result = 0;
        // Text sets the result in the same call that returns the reason, so it must run before the
        // result is stored.
        out.reasons.push_back(Text(message, i, XAMO_DKIM_REASON, &result));
        out.results.push_back(result);
    }
    char buffer[2048];
    int32_t size = sizeof buffer;
    // This has to follow the verification: on a message not yet verified the function returns
    // XAMO_OPERATION_FAILED, as the argument test shows.
    EXPECT_EQ(Xamo_EmailGetAuthenticationResults(message, "mx.example.org", buffer, &size),
              XAMO_SUCCESS);
    out.authentication.assign(buffer, static_cast<std::size_t>(size));
    Xamo_EmailFreeMessage(&message);
    return out;
}

// Decided when the tests are built. Where it is false, the tests expect Ed25519 signatures to be
// neutral, not failed, and an Ed25519 signer to be refused.
bool Ed25519Here() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

// The message carries two signatures of one domain, Ed25519 at index 0 and RSA at index 1. The
// same handle is verified twice, with different records, and the second run replaces the results
// of the first.
TEST(VerifyDkimExport, TheRfc8463ExamplePassesThroughTheCallersLookup) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&message, (kDkim + "rfc8463.eml").c_str()), XAMO_SUCCESS);
    auto records = Records();
    // The RSA record made longer than the first buffer, to be asked for again.
    records["test._domainkey.football.example.com"] += std::string(5000, ' ');
    int32_t count = -1;
    ASSERT_EQ(Xamo_EmailVerifyDkim(message, LookUp, &records, &count), XAMO_SUCCESS);
    // Fatal, because everything below reads indexes 0 and 1.
    ASSERT_EQ(count, 2);
    int32_t result = 0;
    EXPECT_EQ(Text(message, 0, XAMO_DKIM_ALGORITHM, &result), "ed25519-sha256");
    EXPECT_EQ(result, Ed25519Here() ? XAMO_DKIM_PASS : XAMO_DKIM_NEUTRAL);
    EXPECT_EQ(Text(message, 1, XAMO_DKIM_DOMAIN, &result), "football.example.com");
    EXPECT_EQ(result, XAMO_DKIM_PASS);
    EXPECT_EQ(Text(message, 1, XAMO_DKIM_SELECTOR, nullptr), "test");
    EXPECT_EQ(Text(message, 1, XAMO_DKIM_IDENTITY, nullptr), "@football.example.com");
    EXPECT_EQ(Text(message, 1, XAMO_DKIM_REASON, nullptr), "");
    char buffer[1024];
    int32_t size = sizeof buffer;
    ASSERT_EQ(Xamo_EmailGetAuthenticationResults(message, "mx.example.org", buffer, &size),
              XAMO_SUCCESS);
    // This half is the same on every platform. Here header.b holds the first eight characters of
    // the signature value, which tells apart two signatures of the same domain.
    const std::string expected_rsa =
        "dkim=pass header.d=football.example.com header.i=@football.example.com header.s=test "
        "header.a=rsa-sha256 header.b=F45dVWDf";
    // Only the first half depends on the platform: a signature that cannot be checked is reported
    // as neutral, with the reason in quotes.
    const std::string expected_ed =
        Ed25519Here() ? "mx.example.org; dkim=pass header.d=football.example.com "
                        "header.i=@football.example.com header.s=brisbane "
                        "header.a=ed25519-sha256 header.b=/gCrinpc; "
                      : "mx.example.org; dkim=neutral reason=\"ed25519-sha256 is not supported "
                        "on this platform\" header.d=football.example.com "
                        "header.i=@football.example.com header.s=brisbane "
                        "header.a=ed25519-sha256 header.b=/gCrinpc; ";
    // Comparing the whole text also fixes the order of the two signatures and the "; " between
    // them.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(size)), expected_ed + expected_rsa);

    // Lookups that fail for now or find nothing.
    std::map<std::string, std::string> failing = {
        {"test._domainkey.football.example.com", "temporary"}};
    // The map has no entry for the Ed25519 selector, so one run covers both a temporary failure
    // and a missing record.
    ASSERT_EQ(Xamo_EmailVerifyDkim(message, LookUp, &failing, &count), XAMO_SUCCESS);
    EXPECT_EQ(Text(message, 1, XAMO_DKIM_REASON, &result), "key lookup failed");
    EXPECT_EQ(result, XAMO_DKIM_TEMPERROR);
    // An unsupported algorithm is reported ahead of the missing record, so the reason there is the
    // same as in the first run.
    EXPECT_EQ(Text(message, 0, XAMO_DKIM_REASON, &result),
              Ed25519Here() ? "no key record" : "ed25519-sha256 is not supported on this platform");
    Xamo_EmailFreeMessage(&message);
}

// Several calls here are wrong in more than one way or made at the wrong moment, and the code
// returned shows which check comes first.
TEST(VerifyDkimExport, ChecksItsArgumentsInOrder) {
    int32_t count = 0;
    int32_t size = 10;
    char buffer[10];
    // Both the handle and the lookup are null, and the handle is what gets reported.
    EXPECT_EQ(Xamo_EmailVerifyDkim(nullptr, nullptr, nullptr, &count), XAMO_INVALID_HANDLE);
    XamoMessageHandle* composed = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&composed), XAMO_SUCCESS);
    // A composed message is a live handle, but of a kind that has no received signatures to
    // verify.
    EXPECT_EQ(Xamo_EmailVerifyDkim(composed, nullptr, nullptr, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetDkimResult(composed, 0, nullptr, 1, buffer, &size), XAMO_INVALID_HANDLE);
    Xamo_EmailFreeMessage(&composed);

    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&message, (kDkim + "rfc8463.eml").c_str()), XAMO_SUCCESS);
    // The arguments are good, but nothing has been verified yet, so there is no result to return.
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, 0, nullptr, 1, buffer, &size),
              XAMO_OPERATION_FAILED);
    EXPECT_EQ(Xamo_EmailGetAuthenticationResults(message, "mx", buffer, &size),
              XAMO_OPERATION_FAILED);
    EXPECT_EQ(Xamo_EmailVerifyDkim(message, LookUp, nullptr, nullptr), XAMO_INVALID_PARAMETER);
    auto records = Records();
    // From here on results exist, so the refusals below come from the arguments alone.
    ASSERT_EQ(Xamo_EmailVerifyDkim(message, LookUp, &records, &count), XAMO_SUCCESS);
    // The message has two signatures, at 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, 2, nullptr, 1, buffer, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, -1, nullptr, 1, buffer, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, 0, nullptr, 6, buffer, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetDkimResult(message, 0, nullptr, 1, buffer, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetAuthenticationResults(message, nullptr, buffer, &size),
              XAMO_INVALID_PARAMETER);
    // A semicolon would end the server name in the header field and begin a result, so such a name
    // is refused.
    EXPECT_EQ(Xamo_EmailGetAuthenticationResults(message, "mx; x", buffer, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetAuthenticationResults(message, "mx", buffer, nullptr),
              XAMO_INVALID_PARAMETER);
    // Too small a buffer: nothing written, the size needed returned.
    size = 10;
    EXPECT_EQ(Xamo_EmailGetAuthenticationResults(message, "mx", buffer, &size), XAMO_SUCCESS);
    EXPECT_GT(size, 10);
    Xamo_EmailFreeMessage(&message);
}

// Follows a signer through its life: refused creation, freeing, the settings, then signing a small
// file and verifying it with the library itself.
TEST(DkimSignerExport, SignsFilesThatVerifyAndChecksItsArguments) {
    XamoDkimSigner* signer = nullptr;
    const std::string rsa = kDkim + "rsa2048.pem";
    EXPECT_EQ(Xamo_EmailCreateDkimSigner(nullptr, "example.test", "rsa2048", rsa.c_str(), 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailCreateDkimSigner(&signer, "example.test", "rsa2048", rsa.c_str(), 8),
              XAMO_INVALID_PARAMETER);
    // A key too short is refused as an unsupported algorithm, not as a bad parameter.
    EXPECT_EQ(Xamo_EmailCreateDkimSigner(&signer, "example.test", "rsa512",
                                         (kDkim + "rsa512.pem").c_str(), 0),
              XAMO_ALGORITHM_UNSUPPORTED);
    // Where Ed25519 works this makes a real signer, which must be freed before the variable is
    // used again below. Elsewhere the variable stays null.
    EXPECT_EQ(Xamo_EmailCreateDkimSigner(&signer, "example.test", "ed25519",
                                         (kDkim + "ed25519.pem").c_str(), 0),
              Ed25519Here() ? XAMO_SUCCESS : XAMO_ALGORITHM_UNSUPPORTED);
    EXPECT_EQ(Xamo_EmailFreeDkimSigner(&signer), XAMO_SUCCESS);
    EXPECT_EQ(signer, nullptr);
    // Freeing a variable that is already null succeeds, while a null address in the next call is
    // an error.
    EXPECT_EQ(Xamo_EmailFreeDkimSigner(&signer), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailFreeDkimSigner(nullptr), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailCreateDkimSigner(&signer, "example.test", "rsa2048", rsa.c_str(),
                                         XAMO_DKIM_BODY_LENGTH),
              XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetDkimSignerHeaders(nullptr, "From"), XAMO_INVALID_HANDLE);
    // DKIM requires From to be signed, so a list without it is refused.
    EXPECT_EQ(Xamo_EmailSetDkimSignerHeaders(signer, "To"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailSetDkimSignerHeaders(signer, "From:To:Subject"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetDkimSignerTime(nullptr, 0, 0), XAMO_INVALID_HANDLE);
    // Equal nonzero times are refused, while 0 and 0 are accepted below.
    EXPECT_EQ(Xamo_EmailSetDkimSignerTime(signer, 100, 100), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSetDkimSignerTime(signer, -1, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSetDkimSignerTime(signer, 0, 0), XAMO_SUCCESS);

    const std::string in = TempPath("in");
    const std::string out = TempPath("out");
    WriteFile(in, "From: a@example.test\r\nTo: b@example.test\r\nSubject: hi\r\n\r\nbody\r\n");
    EXPECT_EQ(Xamo_EmailDkimSignFile(nullptr, in.c_str(), out.c_str()), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailDkimSignFile(signer, nullptr, out.c_str()), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailDkimSignFile(signer, (in + ".missing").c_str(), out.c_str()),
              XAMO_FILE_READ_FAILED);
    ASSERT_EQ(Xamo_EmailDkimSignFile(signer, in.c_str(), out.c_str()), XAMO_SUCCESS);
    const std::string signed_text = ReadFile(out);
    // The new field goes before all others; 16 is the length of "DKIM-Signature: " with its blank.
    EXPECT_EQ(signed_text.compare(0, 16, "DKIM-Signature: "), 0);
    EXPECT_NE(signed_text.find("h=From:To:Subject;"), std::string::npos);
    // The body-length flag adds this tag: "body" and its CR LF make six octets.
    EXPECT_NE(signed_text.find("l=6;"), std::string::npos);
    const Verified verified = Verify(out, Records());
    ASSERT_EQ(verified.results.size(), 1u);
    EXPECT_EQ(verified.results[0], XAMO_DKIM_PASS) << verified.reasons[0];
    EXPECT_EQ(Xamo_EmailFreeDkimSigner(&signer), XAMO_SUCCESS);
    xamo::platform::RemoveFile(in.c_str());
    xamo::platform::RemoveFile(out.c_str());
}

// Covers a message with no ARC fields and one with a broken set, which must come out as none and
// fail respectively.
TEST(VerifyArcExport, MessagesWithoutAChainAreNoneAndArgumentsAreChecked) {
    int32_t result = -1;
    int32_t instance = -1;
    EXPECT_EQ(Xamo_EmailVerifyArc(nullptr, nullptr, nullptr, &result, &instance),
              XAMO_INVALID_HANDLE);
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&message, (kDkim + "rfc8463.eml").c_str()), XAMO_SUCCESS);
    auto records = Records();
    // The result pointer is required, but the instance pointer is optional: a later call passes
    // null for it and succeeds.
    EXPECT_EQ(Xamo_EmailVerifyArc(message, LookUp, &records, nullptr, &instance),
              XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailVerifyArc(message, LookUp, &records, &result, &instance), XAMO_SUCCESS);
    EXPECT_EQ(result, XAMO_ARC_NONE);
    EXPECT_EQ(instance, 0);
    Xamo_EmailFreeMessage(&message);

    const std::string path = TempPath("arc");
    // All three fields of instance 1 are there, so a chain exists and the answer cannot be none.
    // It cannot hold either: the first seal must say cv=none, and the message signature has no b=
    // or d= tag.
    WriteFile(path, "ARC-Seal: i=1; cv=pass; a=rsa-sha256; b=YQ==; d=x; s=y\r\n"
                    "ARC-Message-Signature: i=1; a=rsa-sha256\r\n"
                    "ARC-Authentication-Results: i=1; x\r\nFrom: a@example.test\r\n\r\nbody\r\n");
    ASSERT_EQ(Xamo_EmailLoadMessage(&message, path.c_str()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailVerifyArc(message, LookUp, &records, &result, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(result, XAMO_ARC_FAIL);
    Xamo_EmailFreeMessage(&message);
    xamo::platform::RemoveFile(path.c_str());
}

// ---- python3-dkim as the judge (Linux builds, where Debian's package is installed) --------

bool JudgeAvailable() {
#if defined(_WIN32)
    return false;
#else
    // The exit status is zero only if both modules load; nacl is what dkimpy needs for Ed25519.
    return std::system("/usr/bin/python3 -c 'import dkim, nacl' >/dev/null 2>&1") == 0;
#endif
}

const std::string kJudge = std::string(XAMO_TEST_DATA_DIR) + "/../api/dkim_judge.py";

// Runs the script and returns what it printed without the final line breaks, so a verdict compares
// equal to "pass" or "fail". The caller quotes the paths within the arguments.
std::string Judge(const std::string& arguments) {
    const std::string report = TempPath("judge");
    // Error output goes to the report too, so a Python traceback ends up in the failure message.
    const std::string command =
        "/usr/bin/python3 '" + kJudge + "' " + arguments + " > '" + report + "' 2>&1";
    const int status = std::system(command.c_str());
    std::string text = ReadFile(report);
    xamo::platform::RemoveFile(report.c_str());
    // A nonzero status means that the script itself broke. A signature that does not verify has to
    // come back as "fail" with status zero.
    if (status != 0) {
        ADD_FAILURE() << "python3-dkim failed: " << text;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Each message strains a different part of canonicalization: plain text, folded fields and runs of
// blanks, empty lines at the end, an empty body, and a long encoded line. In relaxed form the
// second body "line  with   blanks \t" becomes "line with blanks", and in both forms the third
// body is cut to "body\r\n".
const char* const kMessages[] = {
    "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: plain\r\n"
    "Date: Sat, 2 Jan 2027 03:00:00 +0000\r\n\r\nHello.\r\n",
    "From: Ann\r\n <ann@example.test>\r\nTo: bob@example.test\r\nSubject:  folded \t\r\n"
    "\tsubject  \r\n\r\nline  with   blanks \t\r\n",
    "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: trailing\r\n\r\nbody\r\n\r\n"
    "\r\n\r\n",
    "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: empty\r\n\r\n",
    "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: long\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
    "\r\nK=C3=A4se and a long line "
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
    "89012345678901234567890123456789\r\n=E2=82=AC\r\n",
};

// The key file and the selector must belong together: the selector names the public record in
// keys.txt that matches the private key.
struct Algorithm {
    const char* key;
    const char* selector;
};
const Algorithm kAlgorithms[] = {{"rsa2048.pem", "rsa2048"}, {"ed25519.pem", "ed25519"}};

// Signs every message with each algorithm and form, 2 x 3 x 5 = 30 files, and asks the judge about
// each one. Ed25519 needs no platform check, because the judge is reported as unavailable on
// Windows.
TEST(DkimJudge, Python3DkimVerifiesWhatTheLibrarySigns) {
    if (!JudgeAvailable()) {
        GTEST_SKIP() << "python3-dkim is not installed";
    }
    // Without flags both header and body are relaxed, the other canonicalization DKIM defines.
    const struct {
        uint32_t flags;
    } forms[] = {{0}, {XAMO_DKIM_SIMPLE_HEADERS | XAMO_DKIM_SIMPLE_BODY}, {XAMO_DKIM_SIMPLE_BODY}};
    const std::string in = TempPath("judge_in");
    const std::string out = TempPath("judge_out");
    for (const Algorithm& algorithm : kAlgorithms) {
        for (const auto& form : forms) {
            // One signer serves all five messages, so this also shows that signing leaves it fit
            // for use again.
            XamoDkimSigner* signer = nullptr;
            ASSERT_EQ(Xamo_EmailCreateDkimSigner(&signer, "example.test", algorithm.selector,
                                                 (kDkim + algorithm.key).c_str(), form.flags),
                      XAMO_SUCCESS);
            for (const char* message : kMessages) {
                WriteFile(in, message);
                ASSERT_EQ(Xamo_EmailDkimSignFile(signer, in.c_str(), out.c_str()), XAMO_SUCCESS);
                EXPECT_EQ(Judge("verify '" + kDkim + "keys.txt' '" + out + "'"), "pass")
                    << algorithm.selector << " " << form.flags << "\n"
                    << ReadFile(out);
            }
            Xamo_EmailFreeDkimSigner(&signer);
        }
    }
    xamo::platform::RemoveFile(in.c_str());
    xamo::platform::RemoveFile(out.c_str());
}

// The other direction: 2 x 4 x 5 = 40 files signed by the judge must pass in the library, and must
// fail in both once changed.
TEST(DkimJudge, TheLibraryVerifiesWhatPython3DkimSigns) {
    if (!JudgeAvailable()) {
        GTEST_SKIP() << "python3-dkim is not installed";
    }
    const char* const forms[][2] = {
        {"relaxed", "relaxed"}, {"simple", "simple"}, {"relaxed", "simple"}, {"simple", "relaxed"}};
    const std::string in = TempPath("judge_in");
    const std::string out = TempPath("judge_out");
    for (const Algorithm& algorithm : kAlgorithms) {
        for (const auto& form : forms) {
            for (const char* message : kMessages) {
                WriteFile(in, message);
                // The verdict text is not needed here; if signing breaks, Judge records the
                // failure itself.
                Judge("sign '" + kDkim + "keys.txt' '" + kDkim + algorithm.key + "' " +
                      algorithm.selector + " example.test " + form[0] + " " + form[1] + " '" + in +
                      "' '" + out + "'");
                const Verified verified = Verify(out, Records());
                ASSERT_EQ(verified.results.size(), 1u) << ReadFile(out);
                EXPECT_EQ(verified.results[0], XAMO_DKIM_PASS) << verified.reasons[0] << "\n"
                                                               << ReadFile(out);
                // And a changed body fails for both.
                std::string changed = ReadFile(out) + "added\r\n";
                // The added line has text in it because empty lines at the end are dropped before
                // hashing and would leave the signature valid. With an l= tag the addition would
                // lie outside the signed part.
                WriteFile(out, changed);
                EXPECT_EQ(Verify(out, Records()).results[0], XAMO_DKIM_FAIL);
                EXPECT_EQ(Judge("verify '" + kDkim + "keys.txt' '" + out + "'"), "fail");
            }
        }
    }
    xamo::platform::RemoveFile(in.c_str());
    xamo::platform::RemoveFile(out.c_str());
}

} // namespace
