// The 7-bit form of a message: 8-bit leaves re-encoded, containers walked into, 7-bit texts
// kept octet for octet. Python's email package reads each result back as the judge.
#include "compose/seven_bit_form.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace xamo {
namespace {

bool HavePython() {
    return std::system("python3 -c '' >/dev/null 2>&1") == 0;
}

std::string Hex(const std::string& octets) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : octets) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Each leaf of the message as Python reads it: its transfer encoding and its decoded octets in
// hexadecimal, one line per leaf.
std::string LeavesByPython(const std::string& message) {
    std::string dir;
    EXPECT_TRUE(platform::TemporaryDirectory(dir));
    const std::string stamp = std::to_string(platform::PerformanceCounter());
    const std::string in = dir + "xamo_seven_bit_" + stamp + ".eml";
    const std::string out = in + ".txt";
    {
        std::ofstream file(in, std::ios::binary);
        file << message;
    }
    const std::string script =
        "import email,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "for p in m.walk():\n"
        "  if p.is_multipart() or p.get_content_type()=='message/rfc822': continue\n"
        "  print(p.get('Content-Transfer-Encoding', '7bit').lower(),\n"
        "        (p.get_payload(decode=True) or b'').hex())\n";
    const std::string program = in + ".py";
    {
        std::ofstream file(program, std::ios::binary);
        file << script;
    }
    const std::string command = "python3 '" + program + "' '" + in + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream result(out);
    std::stringstream text;
    text << result.rdbuf();
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(program.c_str());
    return text.str();
}

bool SevenBit(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 128) {
            return false;
        }
    }
    return true;
}

TEST(SevenBitForm, SevenBitTextsComeOutOctetForOctet) {
    const std::string texts[] = {
        "",
        "Subject: plain\r\n\r\nbody\r\n",
        "Subject: no body",
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n",
        "\r\nonly a body, no header\r\n",
    };
    for (const std::string& text : texts) {
        std::string out;
        EXPECT_EQ(MakeSevenBit(text, out), EmailResult::Success);
        EXPECT_EQ(out, text);
    }
}

struct LeafCase {
    const char* name;
    std::string message;
    std::string leaves; // what Python reads back: encoding and decoded octets per leaf
};

const std::string kText = "caf\xc3\xa9 =  \r\n.line\r\nlast";
// Python hands quoted-printable line breaks back as LF.
const std::string kTextRead = "caf\xc3\xa9 =  \n.line\nlast";
const std::string kBinary = std::string("\x00\xff\x80 \r\x0a\xfe", 7);

class SevenBitLeaves : public ::testing::TestWithParam<LeafCase> {};

TEST_P(SevenBitLeaves, EightBitLeavesAreReEncodedAndDecodeToTheSameOctets) {
    if (!HavePython()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    const LeafCase& c = GetParam();
    std::string out;
    ASSERT_EQ(MakeSevenBit(c.message, out), EmailResult::Success);
    EXPECT_TRUE(SevenBit(out)) << out;
    EXPECT_EQ(LeavesByPython(out), c.leaves) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SevenBitLeaves,
    ::testing::Values(
        LeafCase{"TextWithoutEncodingField",
                 "Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + kText,
                 "quoted-printable " + Hex(kTextRead) + "\n"},
        LeafCase{"EightBitFieldReplacedInPlace",
                 "Content-Transfer-Encoding: 8bit\r\nContent-Type: text/plain\r\n\r\n" + kText +
                     "\r\n",
                 "quoted-printable " + Hex(kTextRead + "\n") + "\n"},
        LeafCase{"BinaryLeafBecomesBase64",
                 "Content-Type: application/x-data\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                     kBinary,
                 "base64 " + Hex(kBinary) + "\n"},
        LeafCase{"MultipartPartsEachTheirOwn",
                 "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n\r\npreamble\r\n--=_b\r\n"
                 "Content-Type: text/plain\r\n\r\n" +
                     kText +
                     "\r\n--=_b\r\nContent-Type: text/plain\r\n\r\nascii\r\n--=_b\r\n"
                     "Content-Type: image/png\r\n\r\n" +
                     kBinary + "\r\n--=_b--\r\nepilogue\r\n",
                 "quoted-printable " + Hex(kTextRead) + "\n7bit " + Hex("ascii") + "\nbase64 " +
                     Hex(kBinary) + "\n"},
        LeafCase{"EnclosedMessageWalkedInto",
                 "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                 "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                 "Subject: inner\r\nContent-Type: text/plain\r\n\r\n" +
                     kText + "\r\n--b--\r\n",
                 "quoted-printable " + Hex(kTextRead) + "\n"}),
    [](const ::testing::TestParamInfo<LeafCase>& info) { return std::string(info.param.name); });

TEST(SevenBitForm, EightBitWhereNoEncodingReachesIsRefused) {
    const std::string refused[] = {
        "Subject: caf\xc3\xa9\r\n\r\nbody\r\n",
        "Content-Transfer-Encoding: base64\r\n\r\nY\xe9Y=\r\n",
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\npre "
        "\xe9\r\n--b\r\n\r\nx\r\n--b--\r\n",
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n\xe9\r\n",
        "Subject: all header \xe9",
        "Content-Type: multipart/mixed\r\n\r\n\xe9\r\n",
    };
    for (const std::string& text : refused) {
        std::string out;
        EXPECT_EQ(MakeSevenBit(text, out), EmailResult::EightBitNotAccepted) << text;
    }
}

TEST(SevenBitForm, NestingBeyondThirtyTwoLevelsIsRefused) {
    std::string message;
    for (int i = 0; i < 40; ++i) {
        message += "Content-Type: message/rfc822\r\n\r\n";
    }
    message += "\r\n\xe9\r\n";
    std::string out;
    EXPECT_EQ(MakeSevenBit(message, out), EmailResult::EightBitNotAccepted);
}

} // namespace
} // namespace xamo
