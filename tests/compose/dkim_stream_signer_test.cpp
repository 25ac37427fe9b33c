// Signing a message given piece by piece gives the very fields signing it whole gives, for several
// signers of both body forms at once, wherever the pieces are cut.
#include "compose/dkim_signer.h"
#include "compose/dkim_stream_signer.h"
#include "dkim_test_support.h"
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace xamo {
namespace {

using testing::DkimDataDir;

const char* const kMessages[] = {
    "From: ann@example.test\r\nSubject: plain\r\n\r\nHello.\r\n",
    // folded fields, blanks to even out and empty lines at the end
    ("From: Ann\r\n <ann@example.test>\r\nSubject:  folded \t\r\n\tone\r\n\r\nline  with   "
     "blanks \t\r\n\r\n \r\n"),
    "From: ann@example.test\r\nSubject: empty\r\n\r\n",
    "From: ann@example.test\r\nSubject: no empty line",
    "\r\nno header at all\r\n",
    "From: ann@example.test\r\n\r\n\r\n\r\nbare\rCR and a last CR\r",
};

DkimStreamSigner::Signers MakeSigners() {
    DkimStreamSigner::Signers signers;
    const struct {
        const char* file;
        const char* selector;
        DkimCanonicalization body;
    } keys[] = {{"rsa2048.pem", "rsa2048", DkimCanonicalization::Relaxed},
                {"ed25519.pem", "ed25519", DkimCanonicalization::Simple},
                {"rsa2048.pem", "rsa2048", DkimCanonicalization::Simple}};
    for (const auto& key : keys) {
        auto signer = std::make_shared<DkimSigner>();
        const EmailResult made =
            signer->Create("example.test", key.selector, (DkimDataDir() + key.file).c_str());
        if (made == EmailResult::AlgorithmUnsupported && !platform::Ed25519Available()) {
            continue;
        }
        EXPECT_EQ(made, EmailResult::Success);
        signer->SetTime(1767225600, 0);
        signer->SetForms(DkimCanonicalization::Relaxed, key.body);
        signer->SetBodyLength(true);
        signers.push_back(std::move(signer));
    }
    return signers;
}

TEST(DkimStreamSigner, GivesTheFieldsOfTheWholeTextWhereverItIsCut) {
    const DkimStreamSigner::Signers signers = MakeSigners();
    ASSERT_GE(signers.size(), 2u);
    for (const char* text : kMessages) {
        const std::string_view message(text);
        std::string expected;
        for (const auto& signer : signers) {
            std::string field;
            ASSERT_EQ(signer->Sign(message, 0, field), EmailResult::Success);
            expected += field;
        }
        for (std::size_t cut = 0; cut <= message.size(); ++cut) {
            DkimStreamSigner stream(signers);
            ASSERT_TRUE(stream.Add(message.substr(0, cut)));
            ASSERT_TRUE(stream.Add(message.substr(cut)));
            std::string fields;
            ASSERT_TRUE(stream.Finish(0, fields));
            ASSERT_EQ(fields, expected) << text << " cut at " << cut;
        }
        DkimStreamSigner octets(signers);
        for (char c : message) {
            ASSERT_TRUE(octets.Add(std::string_view(&c, 1)));
        }
        std::string fields;
        ASSERT_TRUE(octets.Finish(0, fields));
        EXPECT_EQ(fields, expected) << text;
    }
}

} // namespace
} // namespace xamo
