// ARC chains made by python3-dkim's arc_sign over three hops, validated whole and then broken at
// each hop; and the chains that are malformed from the start.
#include "parse/arc_verifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace xamo {
namespace {

const std::string kDkim = std::string(XAMO_TEST_DATA_DIR) + "/dkim/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

DkimKeyLookup Keys() {
    std::map<std::string, std::string> records;
    std::istringstream lines(ReadFile(kDkim + "keys.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        records[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return [records](const std::string& name, std::string& text) {
        const auto found = records.find(name);
        if (found == records.end()) {
            return KeyLookupResult::NotFound;
        }
        text = found->second;
        return KeyLookupResult::Found;
    };
}

// A message sealed at three hops by python3-dkim, each hop adding its Authentication-Results
// field first (arc=pass after the first hop, which sets the next seal's cv=); empty where python3-dkim (with python3-authres) is not installed.
std::string ThreeHopChain() {
#if defined(_WIN32)
    return std::string();
#else
    if (std::system("/usr/bin/python3 -c 'import dkim, authres' >/dev/null 2>&1") != 0) {
        return std::string();
    }
    const std::string out = ::testing::TempDir() + "xamo_arc_chain.eml";
    const std::string script =
        "import dkim\n"
        "key = open('" +
        kDkim +
        "rsa2048.pem', 'rb').read()\n"
        "m = b'From: ann@example.test\\r\\nTo: bob@example.test\\r\\nSubject: hops\\r\\n\\r\\n'"
        " b'body line\\r\\n'\n"
        "for hop in range(3):\n"
        "    srv = b'hop%d.example.test' % hop\n"
        "    verdict = b'arc=pass' if hop else b'dkim=none'\n"
        "    m = b'Authentication-Results: ' + srv + b'; ' + verdict + b'\\r\\n' + m\n"
        "    m = b''.join(dkim.arc_sign(m, b'rsa2048', b'example.test', key, srv,"
        " include_headers=[b'from', b'to', b'subject'])) + m\n"
        "open('" +
        out + "', 'wb').write(m)\n";
    const std::string script_path = out + ".py";
    std::ofstream(script_path, std::ios::binary) << script;
    const int status = std::system(("/usr/bin/python3 '" + script_path + "'").c_str());
    std::remove(script_path.c_str());
    EXPECT_EQ(status, 0);
    const std::string chain = ReadFile(out);
    std::remove(out.c_str());
    return chain;
#endif
}

// The field of that name and instance, found by its start.
std::size_t FieldAt(const std::string& message, const std::string& name, int instance) {
    const std::string start = "\n" + name + ": i=" + std::to_string(instance) + ";";
    const std::size_t at = ("\n" + message).find(start);
    EXPECT_NE(at, std::string::npos) << name << " " << instance;
    return at;
}

TEST(ArcVerifier, AChainOfThreeHopsPassesAndBreaksAtTheHopChanged) {
    const std::string chain = ThreeHopChain();
    if (chain.empty()) {
        GTEST_SKIP() << "python3-dkim with python3-authres is not installed";
    }
    ArcResult result = VerifyArc(chain, Keys());
    EXPECT_EQ(result.status, ArcStatus::Pass) << result.reason << "\n" << chain;
    EXPECT_EQ(result.instance, 3);

    for (int hop = 1; hop <= 3; ++hop) {
        // The results a hop recorded, changed afterwards: its seal no longer holds.
        std::string changed = chain;
        const std::size_t at = FieldAt(changed, "ARC-Authentication-Results", hop);
        changed.replace(changed.find("hop", at), 3, "pot");
        result = VerifyArc(changed, Keys());
        EXPECT_EQ(result.status, ArcStatus::Fail) << hop;
        EXPECT_EQ(result.instance, hop);
        EXPECT_EQ(result.reason, "ARC-Seal: signature did not verify") << hop;

        // A set with a field missing.
        std::string missing = chain;
        const std::size_t field = FieldAt(missing, "ARC-Message-Signature", hop);
        std::size_t end = missing.find("\r\n", field);
        while (missing[end + 2] == ' ' || missing[end + 2] == '\t') {
            end = missing.find("\r\n", end + 2);
        }
        missing.erase(field, end + 2 - field);
        result = VerifyArc(missing, Keys());
        EXPECT_EQ(result.status, ArcStatus::Fail) << hop;
        EXPECT_EQ(result.instance, hop);
        EXPECT_EQ(result.reason, "incomplete ARC set") << hop;
    }
    // The body changed after the last hop: its message signature fails.
    result = VerifyArc(chain + "added\r\n", Keys());
    EXPECT_EQ(result.status, ArcStatus::Fail);
    EXPECT_EQ(result.instance, 3);
    EXPECT_EQ(result.reason, "ARC-Message-Signature: body hash mismatch");
    // No key to be had.
    result = VerifyArc(
        chain, [](const std::string&, std::string&) { return KeyLookupResult::TemporaryFailure; });
    EXPECT_EQ(result.status, ArcStatus::Fail);
    EXPECT_EQ(result.reason, "ARC-Message-Signature: key lookup failed");
}

TEST(ArcVerifier, MessagesWithoutOrWithMalformedSetsAreNoneOrFail) {
    const char* const plain = "From: a@example.test\r\n\r\nbody\r\n";
    EXPECT_EQ(VerifyArc(plain, Keys()).status, ArcStatus::None);
    const struct {
        const char* message;
        int instance;
        const char* reason;
    } cases[] = {
        {"ARC-Seal: i=0; cv=none\r\nFrom: a\r\n\r\n", 0, "ARC field without a usable i="},
        {"ARC-Seal: i=2; cv=none; a=rsa-sha256; b=YQ==; d=x; s=y\r\n"
         "ARC-Message-Signature: i=2; a=rsa-sha256\r\nARC-Authentication-Results: i=2; x\r\n"
         "From: a\r\n\r\n",
         1, "incomplete ARC set"},
        {"ARC-Seal: i=1; cv=pass; a=rsa-sha256; b=YQ==; d=x; s=y\r\n"
         "ARC-Message-Signature: i=1; a=rsa-sha256\r\nARC-Authentication-Results: i=1; x\r\n"
         "From: a\r\n\r\n",
         1, "unexpected cv=pass"},
        {"ARC-Seal: i=1; cv=fail; a=rsa-sha256; b=YQ==; d=x; s=y\r\n"
         "ARC-Message-Signature: i=1; a=rsa-sha256\r\nARC-Authentication-Results: i=1; x\r\n"
         "From: a\r\n\r\n",
         1, "the chain was already broken (cv=fail)"},
        {"ARC-Seal: i=1; cv=none; a=rsa-sha256; b=YQ==; d=x; s=y\r\n"
         "ARC-Seal: i=1; cv=none; a=rsa-sha256; b=YQ==; d=x; s=y\r\nFrom: a\r\n\r\n",
         1, "two ARC fields of one kind for one instance"},
    };
    for (const auto& c : cases) {
        const ArcResult result = VerifyArc(c.message, Keys());
        EXPECT_EQ(result.status, ArcStatus::Fail) << c.message;
        EXPECT_EQ(result.instance, c.instance) << c.message;
        EXPECT_EQ(result.reason, c.reason) << c.message;
    }
}

} // namespace
} // namespace xamo
