// The compose dialog's send (connect, greet, send, QUIT whatever happened): a send that the
// caller's progress callback stops keeps that reason, whatever the goodbye does afterwards.
#include "compose/composed_message.h"
#include "net/smtp_session.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

int32_t XAMO_CALL StopAtOnce(XamoSession*, uint32_t, uint32_t, uintptr_t) {
    return 0;
}

TEST(SmtpConnectAndSendTest, AStoppedSendIsReportedAsStoppedOnAPlainConnection) {
    std::vector<std::string> seen;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("220 mail.test ESMTP ready\r\n");
        for (std::string line = peer.ReadLine(); !line.empty(); line = peer.ReadLine()) {
            seen.push_back(line);
            peer.Send(line == "DATA\r\n" ? "354 go ahead\r\n" : "250 ok\r\n");
        }
    });
    ComposedMessage message;
    ASSERT_TRUE(message.AddAuthor("alice@example.com", nullptr));
    ASSERT_TRUE(message.AddRecipient("bob@example.com", nullptr,
                                     static_cast<std::int32_t>(RecipientKind::To)));
    ASSERT_TRUE(message.SetBody("Stop me.\r\n", nullptr, nullptr, 0));
    SmtpSession session;
    ASSERT_TRUE(session.SetHost("127.0.0.1"));
    session.SetPort(server.Port());
    session.SetTimeout(3);
    {
        ProgressInstall progress(session, &StopAtOnce, 0);
        EXPECT_FALSE(session.ConnectAndSend(message, false, true));
    }
    EXPECT_EQ(session.LastError(), EmailResult::Aborted);
    EXPECT_FALSE(session.IsConnected());
    server.Finish();
    // Nothing after the data phase began: no end of data, no QUIT on the closed connection.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "DATA\r\n");
}

} // namespace
} // namespace xamo
