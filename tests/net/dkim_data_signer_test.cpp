// The signatures made from a data text (its dot-stuffing undone, its terminator dropped) are
// those of the message it carries, wherever its blocks are cut and however it was walked.
#include "net/data_text.h"
#include "net/dkim_data_signer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace xamo {
namespace {

const std::string kKey = std::string(XAMO_TEST_DATA_DIR) + "/dkim/rsa2048.pem";

DkimStreamSigner::Signers MakeSigners() {
    auto signer = std::make_shared<DkimSigner>();
    EXPECT_EQ(signer->Create("example.test", "rsa2048", kKey.c_str()), EmailResult::Success);
    signer->SetTime(1767225600, 0);
    signer->SetBodyLength(true);
    return {signer};
}

// Lines that begin with one dot and with two, a dot alone, dots inside lines, and the last line
// a dot line.
const char kMessage[] = "From: ann@example.test\r\nSubject: dots\r\n\r\n.one\r\n..two\r\n.\r\n"
                        "a.b.\r\n\r\n...\r\nend.\r\n.";

TEST(DkimDataSigner, SignsTheMessageOfADataTextWhereverItsBlocksAreCut) {
    const DkimStreamSigner::Signers signers = MakeSigners();
    std::string expected;
    ASSERT_EQ(signers[0]->Sign(kMessage, 0, expected), EmailResult::Success);

    // The data text as it goes out, and the message text read off while it is measured.
    DkimDataSigner observed(signers);
    DataText measured(std::string_view(kMessage), nullptr);
    const std::size_t total = measured.Measure(&observed);
    std::string fields;
    ASSERT_TRUE(observed.Finish(0, fields));
    EXPECT_EQ(fields, expected);

    std::unique_ptr<char[]> block(new char[Connection::kBlockSize]);
    DataText data(std::string_view(kMessage), block.get());
    const std::string wire(data.Next(total), total);
    ASSERT_EQ(wire.compare(wire.size() - 5, 5, "\r\n.\r\n"), 0) << wire;
    ASSERT_NE(wire.find("\r\n...two\r\n"), std::string::npos) << wire;
    for (std::size_t i = 0; i <= wire.size(); ++i) {
        for (std::size_t j = i; j <= wire.size(); j += 3) {
            DkimDataSigner signer(signers);
            signer.Expect(wire.size());
            signer.AddDataBlock(wire.data(), i);
            signer.AddDataBlock(wire.data() + i, j - i);
            signer.AddDataBlock(wire.data() + j, wire.size() - j);
            ASSERT_TRUE(signer.Finish(0, fields));
            ASSERT_EQ(fields, expected) << "cut at " << i << ", " << j;
        }
    }
}

} // namespace
} // namespace xamo
