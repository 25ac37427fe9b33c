// The compose-and-send dialog, driven like a user: typing into the fields, keys, toolbar
// buttons, menu items and the importance, then the result code, what was sent and what the
// caller's message holds afterwards.
#include "../net/scripted_server.h"
#include "dialog_driver.h"
#include "ui_fixture.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace xamo::uitest {
namespace {

using test::Peer;
using test::ScriptedServer;

constexpr const char* kCaption = "Compose Test";

// Plays a successful SMTP dialogue and records the envelope commands and the message text.
struct SmtpRecord {
    std::vector<std::string> commands;
    std::string data;
};

ScriptedServer::Script AcceptingServer(SmtpRecord& record) {
    return [&record](Peer& peer) {
        peer.Send("220 mail.test ESMTP\r\n");
        std::string line = peer.ReadLine();
        record.commands.push_back(line);
        peer.Send("250 mail.test\r\n");
        for (;;) {
            line = peer.ReadLine();
            if (line.empty()) {
                return;
            }
            record.commands.push_back(line);
            if (line.rfind("DATA", 0) == 0) {
                peer.Send("354 go ahead\r\n");
                record.data = peer.ReadUntil("\r\n.\r\n");
                peer.Send("250 queued\r\n");
            } else if (line.rfind("QUIT", 0) == 0) {
                peer.Send("221 bye\r\n");
                peer.ReadToClose();
                return;
            } else {
                peer.Send("250 ok\r\n");
            }
        }
    };
}

class ComposeDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, MailboxOf("alice@example.com")), 1);
    }
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroySmtpSession(&session_);
        }
        Xamo_EmailFreeMessage(&message_);
        UiTest::TearDown();
    }

    static XamoMailbox* MailboxOf(const char* address) {
        static XamoMailbox box;
        box.address = const_cast<char*>(address);
        box.display_name = nullptr;
        return &box;
    }

    void OpenSession(std::uint16_t port) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", port), 1);
        Xamo_EmailSmtpSetTimeout(session_, 5);
    }
    // A session nobody listens on: the dialogs that never send need one all the same.
    void OpenIdleSession() { OpenSession(9); }

    int Show(Driver& driver, std::uint32_t flags = 0) {
        driver.Start();
        const int result =
            Xamo_EmailSmtpShowSendDialog(session_, message_, nullptr, kCaption, flags, nullptr, 0);
        driver.Stop();
        EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.StepReached();
        return result;
    }

    // The caller's message as draft text.
    std::string SavedText() {
        const std::string path = Remember(folder_ + "saved.eml");
        DeleteFileA(path.c_str());
        EXPECT_EQ(Xamo_EmailSaveMessage(message_, path.c_str(), 1), 1);
        return ReadFileText(path);
    }

    // Steps: wait for the dialog and bring it to the front.
    Driver::Step FindIt() {
        return [this] {
            dialog_ = FindDialog(kCaption);
            if (dialog_ == nullptr) {
                return false;
            }
            SetForegroundWindow(dialog_);
            return true;
        };
    }
    Driver::Step Focus(int id) {
        return [this, id] {
            SetFocus(GetDlgItem(dialog_, id));
            return true;
        };
    }
    Driver::Step Type(const std::string& text) {
        return [text] {
            TypeText(text);
            return true;
        };
    }
    Driver::Step Key(WORD vk, std::initializer_list<WORD> modifiers = {}) {
        std::vector<WORD> held(modifiers);
        return [vk, held] {
            std::vector<INPUT> inputs;
            for (WORD m : held) {
                inputs.push_back(KeyInput(m, false));
            }
            inputs.push_back(KeyInput(vk, false));
            inputs.push_back(KeyInput(vk, true));
            for (auto it = held.rbegin(); it != held.rend(); ++it) {
                inputs.push_back(KeyInput(*it, true));
            }
            SendKeys(inputs);
            return true;
        };
    }
    // Waits for a message box with this caption, checks its text and answers it.
    Driver::Step Answer(const std::string& caption, const std::string& text, int button) {
        return [caption, text, button] {
            HWND box = FindDialog(caption);
            if (box == nullptr) {
                return false;
            }
            EXPECT_EQ(MessageBoxText(box), text);
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
            return true;
        };
    }
    Driver::Step Check(std::function<void()> check) {
        return [check] {
            check();
            return true;
        };
    }

    XamoMessageHandle* message_ = nullptr;
    XamoSession* session_ = nullptr;
    HWND dialog_ = nullptr;
};

TEST_F(ComposeDialogTest, StartShowsTheMessageFieldsAndItsImportance) {
    XamoMailbox member{const_cast<char*>("g1@example.com"), const_cast<char*>("G One")};
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Team", &member, 1, XAMO_RECIPIENT_TO, 1), 1);
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Hidden", &member, 1, XAMO_RECIPIENT_CC, 0), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bcc@example.com"), XAMO_RECIPIENT_BCC), 1);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Hello"), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "Body text", 1, nullptr, nullptr, 0), 1);
    ASSERT_EQ(Xamo_EmailAddHeader(message_, "X-Priority", "2 (High)"), 1);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(ItemText(dialog_, IDC_TO), "bob@example.com; g1@example.com; ");
            EXPECT_EQ(ItemText(dialog_, IDC_CC), "");
            EXPECT_EQ(ItemText(dialog_, IDC_BCC), "bcc@example.com; ");
            EXPECT_EQ(ItemText(dialog_, IDC_SUBJECT), "Hello");
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "Body text");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_TO));
            EXPECT_EQ(GetMenuItemCount(GetMenu(dialog_)), 2); // no help callback: no "&Help"
            EXPECT_EQ(SendMessageA(GetDlgItem(dialog_, IDC_TOOLBAR), TB_BUTTONCOUNT, 0, 0), 10);
            TBBUTTONINFOA info{};
            info.cbSize = sizeof info;
            info.dwMask = TBIF_LPARAM;
            SendMessageA(GetDlgItem(dialog_, IDC_TOOLBAR), TB_GETBUTTONINFOA, IDB_IMPORTANCE,
                         reinterpret_cast<LPARAM>(&info));
            EXPECT_EQ(info.lParam, 2); // High
        }))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE), XAMO_DIALOG_CLOSED);
}

TEST_F(ComposeDialogTest, ImportanceComesFromTheFirstDecidingField) {
    struct Case {
        const char* name;
        const char* value;
        LPARAM importance;
    };
    const Case cases[] = {{"X-Priority", "2", 2}, {"Importance", "low", 0},
                          {"X-Priority", "9", 1}, {"X-Mailer", "x", 1}};
    for (const Case& c : cases) {
        Xamo_EmailClearMessageContents(message_, 8);
        ASSERT_EQ(Xamo_EmailAddHeader(message_, c.name, c.value), 1);
        if (session_ == nullptr) {
            OpenIdleSession();
        }
        Driver driver;
        driver.Then(FindIt())
            .Then(Check([&] {
                TBBUTTONINFOA info{};
                info.cbSize = sizeof info;
                info.dwMask = TBIF_LPARAM;
                SendMessageA(GetDlgItem(dialog_, IDC_TOOLBAR), TB_GETBUTTONINFOA, IDB_IMPORTANCE,
                             reinterpret_cast<LPARAM>(&info));
                EXPECT_EQ(info.lParam, c.importance) << c.name << ": " << c.value;
            }))
            .Then(Key(VK_ESCAPE));
        EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
    }
}

TEST_F(ComposeDialogTest, SendRebuildsTheMessageFromWhatTheUserTyped) {
    const std::string first = MakeFile("xamo-report.txt", "first report", "a");
    const std::string second = MakeFile("xamo-report.txt", "second report", "b");
    const std::string temp = TempFolder();
    DeleteFileA((temp + "xamo-report.txt").c_str());
    DeleteFileA((temp + "xamo-report1.txt").c_str());
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Hello"), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "Old body", 1, nullptr, nullptr, 0), 1);
    ASSERT_EQ(Xamo_EmailAddHeader(message_, "X-Priority", "2"), 1);
    ASSERT_EQ(Xamo_EmailAddHeader(message_, "X-Mailer", "kept nowhere"), 1);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, first.c_str(), 2, nullptr, nullptr), 1);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, second.c_str(), 2, nullptr, nullptr), 1);
    SmtpRecord record;
    ScriptedServer server(AcceptingServer(record));
    OpenSession(server.Port());
    std::vector<std::string> temporary;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(EntryTexts(dialog_),
                      (std::vector<std::string>{"xamo-report.txt", "xamo-report.txt"}));
            temporary = TemporaryFilesOf(dialog_);
            ASSERT_EQ(temporary.size(), 2u);
            EXPECT_EQ(temporary[0], temp + "xamo-report.txt");
            EXPECT_EQ(temporary[1], temp + "xamo-report1.txt");
            EXPECT_EQ(ReadFileText(temporary[0]), "first report");
            EXPECT_EQ(ReadFileText(temporary[1]), "second report");
            const std::string shots = ScreenshotFolder();
            if (!shots.empty()) {
                SaveWindowImage(dialog_, shots + "compose_dialog.bmp");
            }
        }))
        .Then(Focus(IDC_TO))
        .Then(Key('A', {VK_CONTROL}))
        .Then(Type("carol@example.com;dave@example.com frank@example.com"))
        .Then(Focus(IDC_CC))
        .Then(Type("eve@example.com"))
        .Then(Focus(IDC_BCC))
        .Then(Type("hidden@example.com"))
        .Then(Check([&] { SetDlgItemTextA(dialog_, IDC_SUBJECT, "Caf\xe9 ol\xe9"); }))
        .Then(Focus(IDC_BODY))
        .Then(Key('A', {VK_CONTROL}))
        .Then(Type("Line one"))
        .Then(Key(VK_TAB))
        .Then(Type("x"))
        .Then(Key(VK_TAB, {VK_SHIFT}))
        .Pause(100)
        .Then(Check([&] {
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "Line one\tx");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_SUBJECT));
            EXPECT_EQ(ItemText(dialog_, IDC_SUBJECT), "Caf\xe9 ol\xe9");
        }))
        .Then([&] { // High, then Low, Normal and High again
            ClickToolbarButton(dialog_, IDB_IMPORTANCE);
            return true;
        })
        .Pause(60)
        .Then(Check([&] {
            TBBUTTONINFOA info{};
            info.cbSize = sizeof info;
            info.dwMask = TBIF_LPARAM;
            SendMessageA(GetDlgItem(dialog_, IDC_TOOLBAR), TB_GETBUTTONINFOA, IDB_IMPORTANCE,
                         reinterpret_cast<LPARAM>(&info));
            EXPECT_EQ(info.lParam, 0);
        }))
        .Then([&] {
            ClickToolbarButton(dialog_, IDB_IMPORTANCE);
            ClickToolbarButton(dialog_, IDB_IMPORTANCE);
            return true;
        })
        .Pause(60)
        .Then([&] {
            ClickToolbarButton(dialog_, IDB_SEND);
            return true;
        });
    EXPECT_EQ(Show(driver), XAMO_MESSAGE_SENT);
    server.Finish();

    ASSERT_GE(record.commands.size(), 9u);
    EXPECT_EQ(record.commands[0].substr(0, 5), "EHLO ");
    EXPECT_EQ(record.commands[1], "MAIL FROM:<alice@example.com>\r\n");
    EXPECT_EQ(record.commands[2], "RCPT TO:<carol@example.com>\r\n");
    EXPECT_EQ(record.commands[3], "RCPT TO:<dave@example.com>\r\n");
    EXPECT_EQ(record.commands[4], "RCPT TO:<frank@example.com>\r\n");
    EXPECT_EQ(record.commands[5], "RCPT TO:<eve@example.com>\r\n");
    EXPECT_EQ(record.commands[6], "RCPT TO:<hidden@example.com>\r\n");
    EXPECT_EQ(record.commands[7], "DATA\r\n");
    EXPECT_EQ(record.commands.back(), "QUIT\r\n");
    const std::string& data = record.data;
    EXPECT_NE(data.find("\r\nTo: <carol@example.com>, <dave@example.com>, <frank@example.com>\r\n"),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("\r\nCc: <eve@example.com>\r\n"), std::string::npos);
    EXPECT_EQ(data.find("hidden@example.com"), std::string::npos);
    EXPECT_NE(data.find("\r\nSubject: =?ISO-8859-1?B?Q2Fm6SBvbOk=?=\r\n"), std::string::npos);
    EXPECT_NE(data.find("\r\nX-Priority: 1\r\n"), std::string::npos);
    EXPECT_EQ(data.find("X-Mailer"), std::string::npos);
    EXPECT_NE(data.find("Line one\tx"), std::string::npos);
    EXPECT_EQ(data.find("Old body"), std::string::npos);
    std::size_t named = 0;
    for (std::size_t at = data.find("filename=\"xamo-report.txt\""); at != std::string::npos;
         at = data.find("filename=\"xamo-report.txt\"", at + 1)) {
        ++named;
    }
    if (named == 0) {
        for (std::size_t at = data.find("filename=xamo-report.txt"); at != std::string::npos;
             at = data.find("filename=xamo-report.txt", at + 1)) {
            ++named;
        }
    }
    EXPECT_EQ(named, 2u);
    // The temporary copies are gone with the dialog; the caller's message holds what was sent.
    for (const std::string& path : temporary) {
        EXPECT_FALSE(Exists(path)) << path;
    }
    EXPECT_NE(SavedText().find("carol@example.com"), std::string::npos);
}

} // namespace
} // namespace xamo::uitest
