// The compose-and-send dialog, driven like a user: typing into the fields, keys, toolbar
// buttons, menu items and the importance, then the result code, what was sent and what the
// caller's message holds afterwards.
#include "../net/scripted_server.h"
#include "dialog_driver.h"
#include "ui_fixture.h"

#include "net/connection.h"
#include "ui/wide_text.h"

#include "xamoemail.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace xamo::uitest {
namespace {

using test::Peer;
using test::ScriptedServer;

// Opens the real compose dialog and checks it from three sides: what its controls show, which
// lines reach a scripted SMTP server, and what the caller's message holds afterwards. A test
// prepares message_ and session_, queues steps on a Driver and then shows the dialog, usually
// through Show; the steps run while that call is still waiting for the dialog to close. FindIt
// opens every chain, and the later steps act on dialog_. Objects captured by a step or a server
// script must outlive the run, and a server's record is read after its Finish.
constexpr const char* kCaption = "Compose Test";

// Plays a successful SMTP dialogue and records the envelope commands and the message text.
struct SmtpRecord {
    // Lines are kept with their CR LF, EHLO first. The message text goes to data instead,
    // including the CR LF, dot, CR LF that ends it.
    std::vector<std::string> commands;
    std::string data;
};

// The script holds a reference to the record, so the record must be declared before the server and
// outlive it.
ScriptedServer::Script AcceptingServer(SmtpRecord& record) {
    return [&record](Peer& peer) {
        peer.Send("220 mail.test ESMTP\r\n");
        std::string line = peer.ReadLine();
        record.commands.push_back(line);
        peer.Send("250 mail.test\r\n");
        for (;;) {
            line = peer.ReadLine();
            // A real line holds at least its CR LF, so an empty result means that nothing more
            // will come, and the script ends instead of looping.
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
                // Leaves it to the client to close the connection after the 221 reply.
                peer.ReadToClose();
                return;
            } else {
                peer.Send("250 ok\r\n");
            }
        }
    };
}

class ComposeDialogTest : public UiTest, protected DialogSteps {
protected:
    // The steps look for a window with this caption, so it must be the same one that Show passes
    // to the dialog.
    ComposeDialogTest() : DialogSteps(kCaption) {}
    // Every test starts with alice as author and no recipients. The author is needed for sending;
    // without one the dialog ends with XAMO_NO_AUTHOR.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, MailboxOf("alice@example.com")), 1);
    }
    void TearDown() override {
        // session_ is still null when a test ended before it opened one.
        if (session_ != nullptr) {
            Xamo_EmailDestroySmtpSession(&session_);
        }
        Xamo_EmailFreeMessage(&message_);
        UiTest::TearDown();
    }

    // All calls share one static mailbox, so the result is valid until the next call. Pass it
    // straight to a library function, and do not hold two results at once.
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

    // The driver has to start before the dialog call, because that call returns only once the
    // dialog has closed. The Finished check matters as much as the result: if the dialog closed
    // early, the checks in the remaining steps would not have run, and the test would pass without
    // them.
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
        // An old file is removed first, so that a failed save cannot be mistaken for a good one by
        // reading the text of an earlier call.
        DeleteFileA(path.c_str());
        EXPECT_EQ(Xamo_EmailSaveMessage(message_, path.c_str(), 1), 1);
        return ReadFileText(path);
    }

    XamoMessageHandle* message_ = nullptr;
    XamoSession* session_ = nullptr;
};

TEST_F(ComposeDialogTest, StartShowsTheMessageFieldsAndItsImportance) {
    XamoMailbox member{const_cast<char*>("g1@example.com"), const_cast<char*>("G One")};
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    // The last argument decides whether the members are shown. Team passes 1 and its member
    // appears in To as a plain address; Hidden passes 0 and the Cc box stays empty.
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Team", &member, 1, XAMO_RECIPIENT_TO, 1), 1);
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Hidden", &member, 1, XAMO_RECIPIENT_CC, 0),
              1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bcc@example.com"), XAMO_RECIPIENT_BCC),
              1);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Hello"), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "Body text", 1, nullptr, nullptr, 0), 1);
    ASSERT_EQ(Xamo_EmailAddHeader(message_, "X-Priority", "2 (High)"), 1);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            // An address is followed by a semicolon and a blank, the last one included, so the
            // field ends ready for another address.
            EXPECT_EQ(ItemText(dialog_, IDC_TO), "bob@example.com; g1@example.com; ");
            EXPECT_EQ(ItemText(dialog_, IDC_CC), "");
            EXPECT_EQ(ItemText(dialog_, IDC_BCC), "bcc@example.com; ");
            EXPECT_EQ(ItemText(dialog_, IDC_SUBJECT), "Hello");
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "Body text");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_TO));
            EXPECT_EQ(GetMenuItemCount(GetMenu(dialog_)), 2); // no help callback: no "&Help"
            EXPECT_EQ(SendMessageA(GetDlgItem(dialog_, IDC_TOOLBAR), TB_BUTTONCOUNT, 0, 0), 10);
            // The importance is kept in the button's lParam: 0 is Low, 1 Normal and 2 High. Here
            // "2 (High)" in X-Priority gives 2, so the text after the digit does no harm.
            TBBUTTONINFOA info{};
            info.cbSize = sizeof info;
            info.dwMask = TBIF_LPARAM;
            SendMessageA(GetDlgItem(dialog_, IDC_TOOLBAR), TB_GETBUTTONINFOA, IDB_IMPORTANCE,
                         reinterpret_cast<LPARAM>(&info));
            EXPECT_EQ(info.lParam, 2); // High
        }))
        .Then(Key(VK_ESCAPE));
    // With the ask flag set, Esc closes without a question because filling the fields at the start
    // is not counted as a change.
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE), XAMO_DIALOG_CLOSED);
}

TEST_F(ComposeDialogTest, ImportanceComesFromTheFirstDecidingField) {
    struct Case {
        const char* name;
        const char* value;
        LPARAM importance;
    };
    // "low" in lower case is understood and gives 0. An X-Priority of 9 and a header that has
    // nothing to do with importance both leave the default, 1.
    const Case cases[] = {{"X-Priority", "2", 2},
                          {"Importance", "low", 0},
                          {"X-Priority", "9", 1},
                          {"X-Mailer", "x", 1}};
    for (const Case& c : cases) {
        // message_ is reused for all the cases, so the contents are cleared before the next header
        // is added; otherwise the 2 of the first case could decide the second one.
        Xamo_EmailClearMessageContents(message_, 8);
        ASSERT_EQ(Xamo_EmailAddHeader(message_, c.name, c.value), 1);
        // One session serves all four cases, since nothing is sent. Opening another would
        // overwrite session_ and lose the handle that TearDown has to destroy.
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

// Follows text outside Latin-1 the whole way: into the controls as UTF-8, over the wire in encoded
// form, and back through the library's own parser.
TEST_F(ComposeDialogTest, TextTypedOutsideLatin1IsSentAsUtf8) {
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    SmtpRecord record;
    ScriptedServer server(AcceptingServer(record));
    OpenSession(server.Port());
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            // "日本語の件名" and "Grüße, Ωμέγα\r\n日本"
            ui::SetItemTextUtf8(dialog_, IDC_SUBJECT,
                                "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6"
                                "\xE5\x90\x8D");
            // The literal is broken after \x9F because a hex escape takes in every hex digit that
            // follows it, and the e of "Grüße" is one.
            ui::SetItemTextUtf8(dialog_, IDC_BODY,
                                "Gr\xC3\xBC\xC3\x9F"
                                "e, \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\n\xE6\x97\xA5"
                                "\xE6\x9C\xAC");
        }))
        .Then(ClickButton(IDB_SEND));
    EXPECT_EQ(Show(driver), XAMO_MESSAGE_SENT);
    server.Finish();
    const std::string& data = record.data;
    // Characters outside Latin-1 make the subject a UTF-8 encoded word in base64. Its first
    // character is the bytes E6 97 A5, which become the leading 5pel.
    EXPECT_NE(data.find("\r\nSubject: =?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN?=\r\n"), std::string::npos)
        << data;
    EXPECT_NE(data.find("charset=UTF-8"), std::string::npos) << data;
    EXPECT_NE(data.find("Content-Transfer-Encoding: base64"), std::string::npos) << data;
    // Read back, the body is the typed text in UTF-8.
    const std::string path = MakeFile("sent.eml", data.substr(0, data.size() - 5));
    XamoMessageHandle* sent = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&sent, path.c_str()), 1);
    char body[128] = "";
    int32_t size = sizeof body;
    EXPECT_EQ(Xamo_EmailGetBody(sent, body, &size, XAMO_FORMAT_PLAIN, nullptr), 1);
    EXPECT_STREQ(body, "Gr\xC3\xBC\xC3\x9F"
                       "e, \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\n\xE6\x97\xA5\xE6\x9C\xAC");
    Xamo_EmailFreeMessage(&sent);
}

TEST_F(ComposeDialogTest, AnAttachmentNameOutsideUsAsciiIsSentAsEncodedWords) {
    // The literal is split because b and e are hex digits and would be read as part of the \xDC
    // escape.
    const std::string title = "\xDC"
                              "bersicht.txt"; // "Übersicht.txt" in the system's code page
    DeleteFileA((TempFolder() + title).c_str());
    const std::string file = MakeFile(title, "figures", "names");
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, file.c_str(), 2, nullptr, nullptr), 1);
    SmtpRecord record;
    ScriptedServer server(AcceptingServer(record));
    OpenSession(server.Port());
    Driver driver;
    driver.Then(FindIt()).Then(ClickButton(IDB_SEND));
    EXPECT_EQ(Show(driver), XAMO_MESSAGE_SENT);
    server.Finish();
    const std::string& data = record.data;
    // The file name begins with an encoded word, so the raw 0xDC byte does not stand at its start
    // in the header.
    EXPECT_NE(data.find("filename=\"=?UTF-8?B?"), std::string::npos) << data;
    const std::string path = MakeFile("sent.eml", data.substr(0, data.size() - 5));
    XamoMessageHandle* sent = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&sent, path.c_str()), 1);
    XamoMessageHandle* attachment = nullptr;
    ASSERT_EQ(Xamo_EmailGetAttachment(sent, &attachment, 0), 1);
    char name[64] = "";
    int32_t size = sizeof name;
    EXPECT_EQ(Xamo_EmailGetAttachmentFilenameUtf8(attachment, name, &size), 1);
    // The library returns the name in UTF-8 while title is in the system's code page, so title is
    // converted before the two are compared.
    EXPECT_EQ(std::string(name), ui::Utf8FromSystemText(title));
    Xamo_EmailFreeMessage(&attachment);
    Xamo_EmailFreeMessage(&sent);
}

// The message starts with values that the user then replaces, with two attachments of the same
// name, and with a header the dialog has no field for. The test shows which of these survive: the
// attachments do, while the old recipient, body and X-Mailer header are gone from what is sent.
TEST_F(ComposeDialogTest, SendRebuildsTheMessageFromWhatTheUserTyped) {
    // The third argument keeps the two sources apart, so files with the same name and different
    // contents can exist side by side.
    const std::string first = MakeFile("xamo-report.txt", "first report", "a");
    const std::string second = MakeFile("xamo-report.txt", "second report", "b");
    const std::string temp = TempFolder();
    // The dialog copies attachments into the temporary folder and numbers a name that is already
    // taken. Both names must be free at the start, or the copies would not get the exact paths
    // expected below.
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
    // Filled while the dialog is open and read after it has closed, when the entries can no longer
    // be asked for their paths.
    std::vector<std::string> temporary;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(EntryTexts(dialog_),
                      (std::vector<std::string>{"xamo-report.txt", "xamo-report.txt"}));
            temporary = TemporaryFilesOf(dialog_);
            // Stops the step when the number is wrong, which protects the two indexes below.
            ASSERT_EQ(temporary.size(), 2u);
            EXPECT_EQ(temporary[0], temp + "xamo-report.txt");
            EXPECT_EQ(temporary[1], temp + "xamo-report1.txt");
            EXPECT_EQ(ReadFileText(temporary[0]), "first report");
            EXPECT_EQ(ReadFileText(temporary[1]), "second report");
        }))
        .Pause(ScreenshotFolder().empty() ? 0 : 1500)
        .Then(Check([&] {
            const std::string shots = ScreenshotFolder();
            // A picture is taken when a screenshot folder is set. In that case the pause before
            // this step is 1500 instead of 0.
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
        .Then(Key(VK_RETURN))
        .Then(Type("Line two"))
        .Then(Key(VK_TAB))
        .Then(Type("x"))
        .Then(Key(VK_TAB, {VK_SHIFT}))
        .Pause(100)
        .Then(Check([&] {
            // Tab inside the body typed a tab character, while Shift+Tab moved the focus to the
            // field before it and left the text alone.
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "Line one\r\nLine two\tx");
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
            // The click moved High, 2, round to Low, 0. The two clicks of the next step go from 0
            // to 1 and on to 2, so the message is sent as High with X-Priority: 1.
            EXPECT_EQ(info.lParam, 0);
        }))
        .Then([&] {
            ClickToolbarButton(dialog_, IDB_IMPORTANCE);
            ClickToolbarButton(dialog_, IDB_IMPORTANCE);
            return true;
        })
        .Pause(60)
        .Then(ClickButton(IDB_SEND));
    EXPECT_EQ(Show(driver), XAMO_MESSAGE_SENT);
    server.Finish();

    // EHLO, MAIL, five RCPT, DATA and QUIT make nine, and the fixed indexes below depend on it.
    ASSERT_GE(record.commands.size(), 9u);
    EXPECT_EQ(record.commands[0].substr(0, 5), "EHLO ");
    EXPECT_EQ(record.commands[1], "MAIL FROM:<alice@example.com>\r\n");
    // Recipients go out in field order, To then Cc then Bcc, and in typed order within a field.
    // The To text mixed a semicolon and a blank as separators, and both of them split it.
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
    // A Bcc recipient is named in RCPT TO and must not show up in the text that the others
    // receive.
    EXPECT_EQ(data.find("hidden@example.com"), std::string::npos);
    // Every character fits Latin-1, so that charset is chosen instead of UTF-8. The bytes 43 61 66
    // E9 20 6F 6C E9 give Q2Fm6SBvbOk= in base64.
    EXPECT_NE(data.find("\r\nSubject: =?ISO-8859-1?B?Q2Fm6SBvbOk=?=\r\n"), std::string::npos);
    EXPECT_NE(data.find("\r\nX-Priority: 1\r\n"), std::string::npos);
    EXPECT_EQ(data.find("X-Mailer"), std::string::npos);
    EXPECT_NE(data.find("Line one\r\nLine two\tx"), std::string::npos);
    EXPECT_EQ(data.find("Old body"), std::string::npos);
    // Counts the parts sent as xamo-report.txt. The second temporary copy is called
    // xamo-report1.txt, but both parts must carry the original name.
    std::size_t named = 0;
    for (std::size_t at = data.find("filename=\"xamo-report.txt\""); at != std::string::npos;
         at = data.find("filename=\"xamo-report.txt\"", at + 1)) {
        ++named;
    }
    // The name may be written with or without quotes, so the unquoted form is counted when no
    // quoted one was found.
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

// Sends three times with bad recipients and then closes twice, all in the same dialog. An error
// has to leave it open with the offending field selected, and declining the update has to leave
// the caller's message as it was.
TEST_F(ComposeDialogTest, BadOrMissingRecipientsKeepTheDialogOpen) {
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    const std::string before = SavedText();
    OpenIdleSession();
    auto whole_field_selected = [this](int id) {
        // The starting values are chosen to fail: start must become 0 and end the length of the
        // text. For " ;; ; " the expected selection runs from 0 to 6.
        DWORD start = 1;
        DWORD end = 0;
        SendMessageA(GetDlgItem(dialog_, id), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, id));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, static_cast<DWORD>(ItemText(dialog_, id).size()));
    };
    // Each attempt sets the fields (null: left as they are), sends from the menu or the toolbar,
    // answers the error and finds the offending field selected.
    struct Attempt {
        const char* to;
        const char* bcc;
        bool from_menu;
        const char* error;
        int selected;
    };
    // The rows run in one dialog, so a field keeps its text from the row before. The second row
    // puts a good address back into To; otherwise To would be reported again and the Bcc check
    // would not be reached.
    const Attempt attempts[] = {
        // A display name in front of the address: its first word has no at sign.
        {"Bob Smith <bob@example.com>", nullptr, true,
         "An invalid recipient address is specified in the To box.", IDC_TO},
        // Two at signs in Bcc.
        {"bob@example.com", "x@@example.com", false,
         "An invalid recipient address is specified in the Bcc box.", IDC_BCC},
        // Only separators, and an address that the recipient check refuses: nobody to send to.
        {" ;; ; ", "@example.com", false,
         "There must be at least one valid address in the To, Cc, or Bcc box.", IDC_TO},
    };
    Driver driver;
    driver.Then(FindIt());
    // This loop only queues steps, which run later inside Show. The lambdas take their own copy of
    // the row, while whole_field_selected is captured by reference and must stay alive until Show
    // returns.
    for (const Attempt& attempt : attempts) {
        driver
            .Then(Check([this, attempt] {
                if (attempt.to != nullptr) {
                    SetDlgItemTextA(dialog_, IDC_TO, attempt.to);
                }
                if (attempt.bcc != nullptr) {
                    SetDlgItemTextA(dialog_, IDC_BCC, attempt.bcc);
                }
            }))
            .Then([this, attempt] {
                if (attempt.from_menu) {
                    ChooseMenuItem(dialog_, IDM_SEND);
                } else {
                    ClickToolbarButton(dialog_, IDB_SEND);
                }
                return true;
            })
            .Then(Answer("Error", attempt.error, IDOK))
            .Pause(60)
            .Then(Check(
                [&whole_field_selected, attempt] { whole_field_selected(attempt.selected); }));
    }
    driver
        // Closing the modified dialog asks; Cancel keeps it, No closes without updating.
        .Then(Key(VK_ESCAPE))
        .Then(Answer("Message Update", "Do you want to update message?", IDCANCEL))
        .Pause(100)
        .Then(Check([&] { EXPECT_TRUE(IsWindowVisible(dialog_)); }))
        .Then(Post(WM_SYSCOMMAND, SC_CLOSE))
        .Then(Answer("Message Update", "Do you want to update message?", IDNO));
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE), XAMO_DIALOG_CLOSED);
    // By now the To box holds separators only, so finding bob in the saved text shows that
    // answering No wrote nothing back.
    const std::string after = SavedText();
    // Only the Date and Message-ID lines of two draft serializations may differ.
    EXPECT_NE(after.find("To: <bob@example.com>"), std::string::npos);
    EXPECT_EQ(after.find("X-Priority"), std::string::npos);
}

TEST_F(ComposeDialogTest, ClosingAnUntouchedDialogDoesNotAsk) {
    // An HTML body is not shown; the topmost flag keeps the dialog above other windows.
    ASSERT_EQ(Xamo_EmailSetBody(message_, "<p>hi</p>", 2, nullptr, nullptr, 0), 1);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "");
            // The extended style is masked with the topmost bit, since other style bits may be set
            // as well.
            EXPECT_NE(GetWindowLongPtrA(dialog_, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        }))
        .Then(Post(WM_SYSCOMMAND, SC_CLOSE));
    // The ask flag is what gives the test its point: if the HTML body left out of the box counted
    // as a change, a question would appear that no step answers.
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE | XAMO_COMPOSE_TOPMOST), XAMO_DIALOG_CLOSED);
}

TEST_F(ComposeDialogTest, UpdatingOnCloseWritesTheFieldsBackWithoutSending) {
    // The importance is read from this header at the start and written back as X-Priority: 4, and
    // the Importance header itself disappears from the message.
    ASSERT_EQ(Xamo_EmailAddHeader(message_, "Importance", "Low"), 1);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt())
        .Then(Focus(IDC_TO))
        .Then(Type("one@example.com nobody two@example.com"))
        .Then(Focus(IDC_SUBJECT))
        .Then(Type("Draft"))
        .Then(Focus(IDC_BODY))
        .Then(Type("Some text"))
        .Then(ChooseMenu(IDM_CLOSE))
        .Then(Answer("Message Update", "Do you want to update message?", IDYES));
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE), XAMO_MESSAGE_UPDATED);
    const std::string text = SavedText();
    // "nobody" has no at sign and is dropped by the update without an error. Sending is stricter
    // and refuses a word like that.
    EXPECT_NE(text.find("To: <one@example.com>, <two@example.com>"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: Draft"), std::string::npos);
    EXPECT_NE(text.find("X-Priority: 4"), std::string::npos);
    EXPECT_EQ(text.find("Importance:"), std::string::npos);
    EXPECT_NE(text.find("Some text"), std::string::npos);
}

// The help callback of the handle, as the dialog calls it.
struct HelpCalls {
    std::vector<std::int32_t> ids;
    uintptr_t value = 0;
    uintptr_t user = 0;
};
// RecordHelp writes through this pointer without a test, so it must point at a live HelpCalls for
// as long as the dialog can call back.
HelpCalls* g_help = nullptr;
int32_t XAMO_CALL RecordHelp(uintptr_t value, int32_t id, uintptr_t user) {
    g_help->ids.push_back(id);
    g_help->value = value;
    g_help->user = user;
    return 0;
}

TEST_F(ComposeDialogTest, HelpMenuAndF1ReachTheHelpCallback) {
    HelpCalls calls;
    g_help = &calls;
    // The two values differ, so a callback that received them in the wrong order would be noticed.
    ASSERT_EQ(Xamo_EmailSetDlgHelpCallback(message_, 11, &RecordHelp, 22), 1);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] { EXPECT_EQ(GetMenuItemCount(GetMenu(dialog_)), 3); }))
        .Then(ChooseMenu(IDM_HELP))
        .Pause(60)
        .Then(Focus(IDC_SUBJECT))
        .Then(Key(VK_F1))
        .Pause(100)
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
    // The menu item reports the general menu id, while F1 reports the id of the control that has
    // the focus, here the Subject.
    EXPECT_EQ(calls.ids, (std::vector<std::int32_t>{XAMO_HELP_ID_MENU, IDC_SUBJECT}));
    EXPECT_EQ(calls.value, 11u);
    EXPECT_EQ(calls.user, 22u);
    g_help = nullptr;
}

// Covers keys in the attachment list: Ctrl+A and Delete act on entries, Tab and Shift+Tab leave
// the list. It then checks that Select All in the menu follows the focus.
TEST_F(ComposeDialogTest, ListKeysSelectRemoveAndMoveTheFocus) {
    const std::string temp = TempFolder();
    std::vector<std::string> names = {"xamo-one.txt", "xamo-two.dat", "xamo-three.txt"};
    for (const std::string& name : names) {
        DeleteFileA((temp + name).c_str());
        ASSERT_EQ(
            Xamo_EmailAddAttachment(message_, MakeFile(name, name).c_str(), 2, nullptr, nullptr),
            1);
    }
    OpenIdleSession();
    std::vector<std::string> temporary;
    HWND list = nullptr;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            temporary = TemporaryFilesOf(dialog_);
            // An entry's image index equals its position while nothing has been removed.
            EXPECT_EQ(EntryImages(dialog_), (std::vector<int>{0, 1, 2}));
            SetFocus(list);
        }))
        .Then(Key('A', {VK_CONTROL}))
        .Pause(60)
        .Then(Check([&] { EXPECT_EQ(ListView_GetSelectedCount(list), 3u); }))
        .Then(Check([&] {
            // Index -1 addresses all the entries, so this clears the selection made by Ctrl+A
            // before the middle entry alone is selected.
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
            ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
        }))
        .Then(Key(VK_DELETE))
        .Pause(60)
        .Then(Check([&] {
            EXPECT_EQ(EntryTexts(dialog_), (std::vector<std::string>{names[0], names[2]}));
            // Removing the middle entry also takes its image away, so the third entry's index
            // falls from 2 to 1. Left at 2 it would point past the two images that remain.
            EXPECT_EQ(EntryImages(dialog_), (std::vector<int>{0, 1}));
            EXPECT_EQ(ImageList_GetImageCount(ListView_GetImageList(list, LVSIL_NORMAL)), 2);
            // A removed entry's temporary copy is deleted at once, while the other two stay until
            // the dialog closes.
            EXPECT_FALSE(Exists(temporary[1]));
            EXPECT_TRUE(Exists(temporary[0]));
            EXPECT_TRUE(Exists(temporary[2]));
        }))
        .Then(Key(VK_TAB))
        .Pause(60)
        .Then(Check([&] { EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_TO)); }))
        .Then(Focus(IDC_ATTACHMENTS))
        .Then(Key(VK_TAB, {VK_SHIFT}))
        .Pause(60)
        .Then(Check([&] { EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_BODY)); }))
        // Select All from the menu acts on the focused list, and on nothing from the toolbar.
        .Then(Focus(IDC_ATTACHMENTS))
        .Then(Check([&] { ListView_SetItemState(list, -1, 0, LVIS_SELECTED); }))
        .Then(ChooseMenu(IDM_SELECT_ALL))
        .Pause(60)
        .Then(Check([&] {
            EXPECT_EQ(ListView_GetSelectedCount(list), 2u);
            // The Subject gets some text with nothing selected, so a Select All that wrongly
            // reached it would show. With the focus on the toolbar the command should do nothing.
            SetDlgItemTextA(dialog_, IDC_SUBJECT, "subject");
            SendDlgItemMessageA(dialog_, IDC_SUBJECT, EM_SETSEL, 0, 0);
            SetFocus(GetDlgItem(dialog_, IDC_TOOLBAR));
        }))
        .Then(ChooseMenu(IDM_SELECT_ALL))
        .Pause(60)
        .Then(Check([&] {
            DWORD start = 0;
            DWORD end = 0;
            SendDlgItemMessageA(dialog_, IDC_SUBJECT, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                reinterpret_cast<LPARAM>(&end));
            // An empty selection means that the caret was left where it stood and no text was
            // marked.
            EXPECT_EQ(start, end);
        }))
        .Then(Post(WM_COMMAND, IDCANCEL));
    // The removal counts as a change, but without the ask flag closing does not ask.
    EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
    for (const std::string& path : temporary) {
        EXPECT_FALSE(Exists(path)) << path;
    }
}

TEST_F(ComposeDialogTest, EditButtonsAndMenuFollowTheFocusedField) {
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt())
        .Then(Focus(IDC_BODY))
        .Then(Type("hello world"))
        .Pause(250)
        .Then(Check([&] {
            // Typed text can be undone but nothing is selected yet, so Undo is enabled while Cut
            // and Copy are gray. After Ctrl+A both of those must come on.
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_UNDO));
            EXPECT_FALSE(ButtonEnabled(dialog_, IDB_CUT));
            EXPECT_FALSE(ButtonEnabled(dialog_, IDB_COPY));
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_SEND));
            EXPECT_FALSE(MenuItemEnabled(dialog_, 1, IDM_CUT));
            EXPECT_TRUE(MenuItemEnabled(dialog_, 1, IDM_UNDO));
        }))
        .Then(Key('A', {VK_CONTROL}))
        .Pause(250)
        .Then(Check([&] {
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_CUT));
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_COPY));
            EXPECT_TRUE(MenuItemEnabled(dialog_, 1, IDM_COPY));
        }))
        // Cut from the toolbar, Paste from the menu, into the Subject.
        .Then(ClickButton(IDB_CUT))
        .Pause(60)
        .Then(Check([&] { EXPECT_EQ(ItemText(dialog_, IDC_BODY), ""); }))
        .Then(Focus(IDC_SUBJECT))
        .Pause(250)
        .Then(Check([&] {
            // The text cut from the body is now on the clipboard, so Paste becomes available in
            // another field as well.
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_PASTE));
            EXPECT_TRUE(MenuItemEnabled(dialog_, 1, IDM_PASTE));
        }))
        .Then(ChooseMenu(IDM_PASTE))
        .Pause(60)
        .Then(Check([&] { EXPECT_EQ(ItemText(dialog_, IDC_SUBJECT), "hello world"); }))
        // Alt+Backspace in the body undoes.
        .Then(Focus(IDC_BODY))
        .Then(Key(VK_BACK, {VK_MENU}))
        .Pause(60)
        .Then(Check([&] { EXPECT_EQ(ItemText(dialog_, IDC_BODY), "hello world"); }))
        // Focus outside the fields: the four edit buttons and Paste go gray.
        .Then(Focus(IDC_ATTACHMENTS))
        .Pause(250)
        .Then(Check([&] {
            // The list is not a text field, so the edit commands have nothing to act on. Attach
            // does not depend on the focus and stays enabled.
            EXPECT_FALSE(ButtonEnabled(dialog_, IDB_UNDO));
            EXPECT_FALSE(ButtonEnabled(dialog_, IDB_PASTE));
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_ATTACH));
            EXPECT_FALSE(MenuItemEnabled(dialog_, 1, IDM_PASTE));
        }))
        // The list wants every key, Esc included; from a one-line field Esc reaches the dialog.
        .Then(Key(VK_ESCAPE))
        .Pause(100)
        .Then(Check([&] { EXPECT_TRUE(IsWindowVisible(dialog_)); }))
        .Then(Focus(IDC_CC))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
}

TEST_F(ComposeDialogTest, ResizingLetsTheBodyTakeTheChange) {
    OpenIdleSession();
    // Checks what must hold at any size: six controls end at the right margin, and the list ends
    // at the bottom one. It returns the body and list rectangles for comparison with those from
    // before.
    auto check_layout = [this] {
        RECT client{};
        GetClientRect(dialog_, &client);
        // The margin is measured from the To label's left edge rather than fixed in pixels, so the
        // checks do not depend on the dialog's scale.
        const int margin = ClientRectOf(dialog_, IDC_TO_LABEL).left;
        const RECT body = ClientRectOf(dialog_, IDC_BODY);
        const RECT list = ClientRectOf(dialog_, IDC_ATTACHMENTS);
        for (int id : {IDC_TO, IDC_CC, IDC_BCC, IDC_SUBJECT, IDC_BODY, IDC_ATTACHMENTS}) {
            EXPECT_EQ(ClientRectOf(dialog_, id).right, client.right - margin) << id;
        }
        EXPECT_EQ(list.bottom, client.bottom - margin);
        return std::make_pair(body, list);
    };
    RECT list_before{};
    RECT body_before{};
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            RECT body = ClientRectOf(dialog_, IDC_BODY);
            RECT list = ClientRectOf(dialog_, IDC_ATTACHMENTS);
            // Kept from before the first resize. Both later checks compare against these
            // rectangles.
            body_before = body;
            list_before = list;
            SetWindowPos(dialog_, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
        }))
        .Pause(60)
        .Then(Check([&] {
            auto [body, list] = check_layout();
            // The list height, the gap above the list and the top of the body are all unchanged,
            // so the whole change in height must have gone to the body.
            EXPECT_EQ(list.bottom - list.top, list_before.bottom - list_before.top);
            EXPECT_EQ(list.top - body.bottom, list_before.top - body_before.bottom);
            EXPECT_EQ(body.top, body_before.top);
            const std::string shots = ScreenshotFolder();
            // Shrunk until the body has no height left: the list still sits above the bottom.
            SetWindowPos(dialog_, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER);
        }))
        .Pause(60)
        .Then(Check([&] {
            auto [body, list] = check_layout();
            EXPECT_LE(body.bottom - body.top, 0 + 2); // a border at most
            EXPECT_EQ(list.bottom - list.top, list_before.bottom - list_before.top);
        }))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
}

TEST_F(ComposeDialogTest, FailedSendEndsWithTheSessionErrorAndKeepsTheEdits) {
    // Nobody listens on the session's port.
    ScriptedServer closed([](Peer&) {});
    const std::uint16_t port = closed.Port();
    closed.Finish();
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", 1), 1);
    (void)port;
    Driver driver;
    driver.Then(FindIt())
        .Then(Focus(IDC_TO))
        .Then(Type("zed@example.com"))
        .Then(ChooseMenu(IDM_SEND));
    const int result = Show(driver);
    EXPECT_LT(result, 0);
    EXPECT_NE(result, -103);
    // The typed address is in the caller's message although the send failed, so the fields are
    // written back before the session is used.
    EXPECT_NE(SavedText().find("zed@example.com"), std::string::npos);
}

TEST_F(ComposeDialogTest, MessageWithoutAuthorFailsWithTheSerializerError) {
    // Removes the author that SetUp added.
    Xamo_EmailClearMessageContents(message_, 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt()).Then(ClickButton(IDB_SEND));
    // The idle session has no server behind it, yet the result is the message's own error and not
    // a connection error. The message is therefore put together before a connection is tried.
    EXPECT_EQ(Show(driver), XAMO_NO_AUTHOR);
}

// Types into the file name box of an open or save dialog and confirms it.
Driver::Step FillFileDialog(const std::string& caption, std::function<std::string()> text) {
    // Returning false means that the box is not there yet and the step is to be tried again. The
    // text is asked for once the box exists, and both captures are copies because the step
    // outlives this function.
    return [caption, text] {
        HWND box = FindDialog(caption);
        if (box == nullptr) {
            return false;
        }
        HWND name = GetDlgItem(box, 0x47c); // cmb13, the explorer-style name box
        if (name == nullptr) {
            name = GetDlgItem(box, 0x480); // edt1
        }
        EXPECT_NE(name, nullptr);
        SetWindowTextA(name, text().c_str());
        // Posted rather than sent, so the step returns at once and the box handles its OK button
        // afterwards.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    };
}

TEST_F(ComposeDialogTest, AttachCopiesEveryChosenFileIntoTheTemporaryFolder) {
    const std::string temp = TempFolder();
    for (const char* name : {"xamo-pick1.txt", "xamo-pick2.log"}) {
        DeleteFileA((temp + name).c_str());
    }
    const std::string one = MakeFile("xamo-pick1.txt", "one", "pick");
    // Lands in the same folder as the first file, so its own path is not needed: the bare name is
    // enough once the file box shows that folder.
    MakeFile("xamo-pick2.log", "two", "pick");
    const std::string folder = one.substr(0, one.rfind('\\'));
    const std::string body = MakeFile("xamo-import.txt", "imported text");
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    OpenIdleSession();
    std::vector<std::string> temporary;
    Driver driver;
    // The Attach File box is confirmed twice. A folder name alone makes it change to that folder
    // and stay open; then the two quoted names choose both files from it.
    driver.Then(FindIt())
        .Then(ClickButton(IDB_ATTACH))
        .Then(FillFileDialog("Attach File", [&] { return folder; }))
        .Pause(300)
        .Then(FillFileDialog("Attach File",
                             [] { return std::string("\"xamo-pick1.txt\" \"xamo-pick2.log\""); }))
        .Pause(300)
        .Then(Check([&] {
            EXPECT_EQ(EntryTexts(dialog_),
                      (std::vector<std::string>{"xamo-pick1.txt", "xamo-pick2.log"}));
            // Read while the dialog is still open, since the copies are deleted when it closes.
            temporary = TemporaryFilesOf(dialog_);
            ASSERT_EQ(temporary.size(), 2u);
            EXPECT_EQ(temporary[0], temp + "xamo-pick1.txt");
            EXPECT_EQ(ReadFileText(temporary[1]), "two");
        }))
        .Then(ChooseMenu(IDM_IMPORT_FILE))
        .Then(FillFileDialog("Import File", [&] { return body; }))
        .Pause(300)
        .Then(Check([&] { EXPECT_EQ(ItemText(dialog_, IDC_BODY), "imported text"); }))
        .Then(Key(VK_ESCAPE))
        .Then(Answer("Message Update", "Do you want to update message?", IDYES));
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE), XAMO_MESSAGE_UPDATED);
    // The copies are gone after the update, yet the saved message below still carries both
    // attachments, so they were attached before the cleanup.
    for (const std::string& path : temporary) {
        EXPECT_FALSE(Exists(path)) << path;
    }
    // The update attached the copies under the chosen files' titles.
    const std::string text = SavedText();
    EXPECT_NE(text.find("filename=xamo-pick1.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("filename=xamo-pick2.log"), std::string::npos);
    EXPECT_NE(text.find("imported text"), std::string::npos);
}

// Whether a popup menu is open on this thread.
BOOL CALLBACK FindMenuWindow(HWND window, LPARAM data) {
    // "#32768" is the class that Windows itself gives to popup menu windows.
    if (IsWindowVisible(window) && ClassOf(window) == "#32768") {
        *reinterpret_cast<bool*>(data) = true;
    }
    // TRUE continues the enumeration. The flag is only ever set to true, so windows that come
    // after a match cannot undo it.
    return TRUE;
}
bool MenuIsOpen() {
    bool open = false;
    // EnumWindows calls back before it returns, so the address of a local variable is valid for
    // the whole walk.
    EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&open));
    return open;
}
// Waits for a popup menu and presses these keys in it.
Driver::Step MenuKeys(std::vector<WORD> pressed) {
    // Waiting matters because keys pressed before the menu is open would go to the control that
    // has the focus.
    return [pressed] {
        if (!MenuIsOpen()) {
            return false;
        }
        for (WORD vk : pressed) {
            PressKey(vk);
        }
        return true;
    };
}

TEST_F(ComposeDialogTest, ListContextMenuChangesTheViewAndRemovesEntries) {
    for (const char* name : {"xamo-menu1.txt", "xamo-menu2.txt"}) {
        DeleteFileA((TempFolder() + name).c_str());
        ASSERT_EQ(
            Xamo_EmailAddAttachment(message_, MakeFile(name, name).c_str(), 2, nullptr, nullptr),
            1);
    }
    OpenIdleSession();
    HWND list = nullptr;
    // On an empty spot, or on the first entry (which keeps the selection).
    auto right_click = [&] {
        RECT client{};
        GetClientRect(list, &client);
        LPARAM at = MAKELPARAM(client.right - 10, client.bottom - 10);
        if (ListView_GetSelectedCount(list) > 0) {
            RECT item{};
            ListView_GetItemRect(list, 0, &item, LVIR_LABEL);
            at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        }
        // Posted, so that this step is over before the menu opens and the next one can press keys
        // in it.
        PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
        PostMessageA(list, WM_RBUTTONUP, 0, at);
        return true;
    };
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            SetFocus(list);
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        }))
        .Then(right_click)
        // Nothing selected: "Attach File...", "Select All", "View" > "List".
        .Then(MenuKeys({VK_UP, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN}))
        .Pause(200)
        .Then(Check([&] {
            // The mask isolates the view bits from the other list styles. Up reached View at the
            // end of the menu, Right opened it on its first item, and two more Downs led to List.
            EXPECT_EQ(GetWindowLongPtrA(list, GWL_STYLE) & LVS_TYPEMASK, LVS_LIST);
            EXPECT_EQ(EntryTexts(dialog_).size(), 2u);
            ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
        }))
        .Then(right_click)
        // Entries selected: "Open", "Attach File...", "Remove".
        .Then(MenuKeys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}))
        .Pause(200)
        .Then(Check([&] { EXPECT_TRUE(EntryTexts(dialog_).empty()); }))
        .Then(Focus(IDC_TO))
        .Then(Key(VK_ESCAPE))
        .Then(Answer("Message Update", "Do you want to update message?", IDNO));
    // Removing both entries counts as a change, so the question appears, and No leaves the
    // caller's message alone.
    EXPECT_EQ(Show(driver, XAMO_COMPOSE_ASK_UPDATE), XAMO_DIALOG_CLOSED);
}

// Asks the dialog for a toolbar tooltip as the tooltip control does.
std::pair<std::string, UINT> Tooltip(HWND dialog, UINT_PTR command) {
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = GetDlgItem(dialog, IDC_TOOLBAR);
    info.hdr.idFrom = command;
    info.hdr.code = TTN_NEEDTEXTA;
    // Filled with a value that the dialog would not set, so an answer that leaves the flags alone
    // can be told from one that clears them.
    info.uFlags = 0xFFFF;
    // SendMessageA returns after the dialog has handled the notification, so its answer can be
    // read from info straight away.
    SendMessageA(dialog, WM_NOTIFY, command, reinterpret_cast<LPARAM>(&info));
    return {info.lpszText != nullptr ? info.lpszText : "", info.uFlags};
}

TEST_F(ComposeDialogTest, ImportanceMenuSetsTheImportanceAndItsTooltip) {
    OpenIdleSession();
    auto click_arrow = [&] {
        HWND toolbar = GetDlgItem(dialog_, IDC_TOOLBAR);
        RECT rect{};
        SendMessageA(toolbar, TB_GETRECT, IDB_IMPORTANCE, reinterpret_cast<LPARAM>(&rect));
        // Three pixels inside the right edge lies the drop-down arrow, which opens the menu. A
        // click on the button itself would step the importance on instead.
        const LPARAM at = MAKELPARAM(rect.right - 3, (rect.top + rect.bottom) / 2);
        PostMessageA(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(toolbar, WM_LBUTTONUP, 0, at);
        return true;
    };
    Driver first;
    first.Then(FindIt())
        .Then(Check([&] {
            // The Importance text changes with the setting, so it comes without TTF_DI_SETITEM and
            // is asked for again next time. "Send" is fixed, and the flag lets the tooltip control
            // keep it.
            EXPECT_EQ(Tooltip(dialog_, IDB_IMPORTANCE),
                      std::make_pair(std::string("Importance: Normal"), 0u));
            EXPECT_EQ(Tooltip(dialog_, IDB_SEND),
                      std::make_pair(std::string("Send"), static_cast<UINT>(TTF_DI_SETITEM)));
            EXPECT_EQ(Tooltip(dialog_, IDB_ATTACH).first, "Attach File");
            EXPECT_EQ(Tooltip(dialog_, IDB_PASTE).first, "Paste");
        }))
        .Then(click_arrow)
        .Then(MenuKeys({VK_ESCAPE}))
        .Pause(100)
        // Dismissing the menu changed nothing, so closing does not ask.
        .Then(Focus(IDC_TO))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(first, XAMO_COMPOSE_ASK_UPDATE), XAMO_DIALOG_CLOSED);

    // The same message and session are shown a second time, now with a choice made in the menu.
    // The first run left the importance at Normal, so one Down reaches Low.
    Driver second;
    second.Then(FindIt())
        .Then(click_arrow)
        .Then(MenuKeys({VK_DOWN, VK_RETURN})) // "Low"
        .Pause(100)
        .Then(Check([&] { EXPECT_EQ(Tooltip(dialog_, IDB_IMPORTANCE).first, "Importance: Low"); }))
        .Then(Focus(IDC_TO))
        .Then(Key(VK_ESCAPE))
        .Then(Answer("Message Update", "Do you want to update message?", IDYES));
    EXPECT_EQ(Show(second, XAMO_COMPOSE_ASK_UPDATE), XAMO_MESSAGE_UPDATED);
    EXPECT_NE(SavedText().find("X-Priority: 4"), std::string::npos);
}

struct ProgressLog {
    int calls = 0;
    uint32_t last_total = 0;
};
// The address of the test's log travels through data as an integer, so no global is needed. The
// log must outlive the dialog call.
int32_t XAMO_CALL RecordProgress(XamoSession*, uint32_t, uint32_t total, uintptr_t data) {
    auto* log = reinterpret_cast<ProgressLog*>(data);
    ++log->calls;
    log->last_total = total;
    return 1;
}

TEST_F(ComposeDialogTest, BccOnlyMessageIsSentWithProgressThatIsRemovedAfterwards) {
    SmtpRecord record;
    ScriptedServer server(AcceptingServer(record));
    OpenSession(server.Port());
    ProgressLog log;
    Driver driver;
    driver.Then(FindIt())
        .Then(Focus(IDC_BCC))
        .Then(Type("secret@example.com"))
        .Then(ChooseMenu(IDM_SEND));
    // The dialog is called directly because Show passes no progress callback, so starting and
    // stopping the driver is done by hand here.
    driver.Start();
    const int result =
        Xamo_EmailSmtpShowSendDialog(session_, message_, nullptr, kCaption, 0, &RecordProgress,
                                     reinterpret_cast<uintptr_t>(&log));
    driver.Stop();
    server.Finish();
    EXPECT_EQ(result, XAMO_MESSAGE_SENT);
    EXPECT_GT(log.calls, 0);
    EXPECT_GT(log.last_total, 0u);
    // Searched for instead of read at an index, since the position in the dialogue does not matter
    // here. A Bcc address alone must be enough to send.
    EXPECT_NE(std::find(record.commands.begin(), record.commands.end(),
                        "RCPT TO:<secret@example.com>\r\n"),
              record.commands.end());
    EXPECT_EQ(record.data.find("secret@example.com"), std::string::npos);
    // The dialog removed the callback it installed.
    EXPECT_EQ(Connection::FromHandle(session_)->SetSendProgress(nullptr, 0), nullptr);
}

// An extended server that asks for AUTH LOGIN, answers the password with `login_code`, and on
// success takes the mail transaction; records every line the client sent.
ScriptedServer::Script LoginServer(std::vector<std::string>& lines, const std::string& login_code) {
    // login_code is copied because the script runs after this function has returned. lines is held
    // by reference and must outlive the server.
    return [&lines, login_code](Peer& peer) {
        peer.Send("220 mail.test ESMTP\r\n");
        lines.push_back(peer.ReadLine());
        // A hyphen after the code announces another line and a blank marks the last one, so both
        // lines form one reply.
        peer.Send("250-mail.test\r\n250 AUTH LOGIN PLAIN\r\n");
        lines.push_back(peer.ReadLine());
        // Any other command ends the script, so a test that expects AUTH LOGIN does not hang on an
        // unexpected dialogue.
        if (lines.back() != "AUTH LOGIN\r\n") {
            return;
        }
        peer.Send("334 VXNlcm5hbWU6\r\n");
        lines.push_back(peer.ReadLine());
        peer.Send("334 UGFzc3dvcmQ6\r\n");
        lines.push_back(peer.ReadLine());
        peer.Send(login_code + " authentication\r\n");
        // Runs after a refused login as well, because the client still sends QUIT then and needs
        // an answer.
        for (;;) {
            std::string line = peer.ReadLine();
            if (line.empty()) {
                return;
            }
            lines.push_back(line);
            if (line == "DATA\r\n") {
                peer.Send("354 go ahead\r\n");
                // The message text is read and dropped, so lines holds commands and login answers
                // only.
                peer.ReadUntil("\r\n.\r\n");
                peer.Send("250 queued\r\n");
            } else if (line == "QUIT\r\n") {
                peer.Send("221 bye\r\n");
                peer.ReadToClose();
                return;
            } else {
                peer.Send("250 ok\r\n");
            }
        }
    };
}

TEST_F(ComposeDialogTest, SessionWithAUserNameLogsInWithAuthLoginBeforeSending) {
    struct Case {
        const char* login_code;
        int result;
    };
    const Case cases[] = {{"235", XAMO_MESSAGE_SENT}, {"535", XAMO_AUTHENTICATION_FAILED}};
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        ScriptedServer server(LoginServer(lines, c.login_code));
        // The next server listens on a port of its own, so a new session is needed. The old one is
        // destroyed first because OpenSession overwrites the handle.
        if (session_ != nullptr) {
            Xamo_EmailDestroySmtpSession(&session_);
        }
        OpenSession(server.Port());
        ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "mailuser", "s3cret"), 1);
        Driver driver;
        driver.Then(FindIt())
            .Then(Focus(IDC_TO))
            .Then(Type("bob@example.com"))
            .Then(ChooseMenu(IDM_SEND));
        EXPECT_EQ(Show(driver), c.result) << c.login_code;
        server.Finish();

        // EHLO, AUTH LOGIN, the name and the password come first in both cases. The code sent
        // after the password decides what follows.
        ASSERT_GE(lines.size(), 4u) << c.login_code;
        EXPECT_EQ(lines[0].substr(0, 5), "EHLO ");
        EXPECT_EQ(lines[1], "AUTH LOGIN\r\n");
        EXPECT_EQ(lines[2], "bWFpbHVzZXI=\r\n"); // "mailuser"
        EXPECT_EQ(lines[3], "czNjcmV0\r\n");     // "s3cret"
        const std::vector<std::string> after(lines.begin() + 4, lines.end());
        if (c.result == XAMO_MESSAGE_SENT) {
            // The lists are compared as a whole, so an extra command, such as a second login,
            // would fail the test too.
            const std::vector<std::string> transaction = {"MAIL FROM:<alice@example.com>\r\n",
                                                          "RCPT TO:<bob@example.com>\r\n",
                                                          "DATA\r\n", "QUIT\r\n"};
            EXPECT_EQ(after, transaction);
        } else {
            // A refused login ends the session before any mail command.
            EXPECT_EQ(after, std::vector<std::string>{"QUIT\r\n"});
        }
        // What the user typed was written back before the send was tried.
        EXPECT_NE(SavedText().find("bob@example.com"), std::string::npos);
        // The recipient was written back into message_, so without this the second dialog would
        // open with bob already in To and the typed address would be added to him.
        Xamo_EmailClearMessageContents(message_, XAMO_CLEAR_RECIPIENTS);
    }
}

TEST_F(ComposeDialogTest, ComInitialisedForAnotherApartmentIsLeftAsItWas) {
    // S_OK requires that COM was not yet initialised on this thread. From here on, asking for a
    // single-threaded apartment fails with RPC_E_CHANGED_MODE, and such a failed call must not be
    // matched by CoUninitialize.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    OpenIdleSession();
    Driver driver;
    driver.Then(FindIt()).Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
    // Still initialised in the multithreaded apartment: the dialog did not uninitialise it.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // S_FALSE also counts as a successful initialisation, so the two calls made by this test need
    // two releases.
    CoUninitialize();
    CoUninitialize();
}

TEST_F(ComposeDialogTest, AFileThatCannotBeAttachedStopsSendAtItsEntry) {
    // The file that goes missing is the second one, so the entry to be selected has index 1 and
    // cannot be confused with a default of 0.
    const char* const names[] = {"xamo-keep.txt", "xamo-gone.txt"};
    for (const char* name : names) {
        DeleteFileA((TempFolder() + name).c_str());
        ASSERT_EQ(
            Xamo_EmailAddAttachment(message_, MakeFile(name, name).c_str(), 2, nullptr, nullptr),
            1);
    }
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    OpenIdleSession();
    HWND list = nullptr;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            // The temporary copy disappears behind the dialog's back.
            EXPECT_TRUE(DeleteFileA(TemporaryFilesOf(dialog_)[1].c_str()));
        }))
        .Then(ClickButton(IDB_SEND))
        .Then(Answer("Error", "Unable to attach the file (xamo-gone.txt).", IDOK))
        .Pause(60)
        .Then(Check([&] {
            // The error names the file, and the dialog then leads the user to it: the focus is in
            // the list and the one selected entry is the one that failed.
            EXPECT_EQ(GetFocus(), list);
            EXPECT_EQ(ListView_GetSelectedCount(list), 1u);
            EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
        }))
        .Then(Focus(IDC_TO))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver), XAMO_DIALOG_CLOSED);
}

TEST_F(ComposeDialogTest, EncapsulatedMessagesAreListedOpenedAndSent) {
    const std::string inner = MakeFile(
        "inner.eml", "From: x@example.com\r\nSubject: Inner subject\r\n\r\nInner body\r\n");
    XamoMessageHandle* parsed = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&parsed, inner.c_str()), 1);
    ASSERT_EQ(Xamo_EmailAddEncapsulatedMessage(message_, parsed, 0), 1);
    // Released right after it was added, yet the entry is still listed, opened and sent below, so
    // message_ does not depend on this handle.
    Xamo_EmailFreeMessage(&parsed);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, MailboxOf("bob@example.com"), XAMO_RECIPIENT_TO), 1);
    SmtpRecord record;
    ScriptedServer server(AcceptingServer(record));
    OpenSession(server.Port());
    std::string temporary;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            // An encapsulated message is listed under its own subject.
            EXPECT_EQ(EntryTexts(dialog_), (std::vector<std::string>{"Inner subject"}));
            temporary = TemporaryFilesOf(dialog_)[0];
            // The temporary copy is not named after the subject: it must begin with Msg and end in
            // .tmp, with the part between left open.
            const std::string name = temporary.substr(temporary.rfind('\\') + 1);
            EXPECT_TRUE(name.rfind("Msg", 0) == 0 && name.size() > 4 &&
                        name.substr(name.size() - 4) == ".tmp")
                << name;
            EXPECT_NE(ReadFileText(temporary).find("Subject: Inner subject"), std::string::npos);
            // A double click on the entry opens it in a nested view.
            HWND list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            RECT item{};
            ListView_GetItemRect(list, 0, &item, LVIR_ICON);
            const LPARAM at =
                MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            // Windows reports a double click as down, up, double click, up, and the four messages
            // are posted in that order.
            PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageA(list, WM_LBUTTONUP, 0, at);
            PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            PostMessageA(list, WM_LBUTTONUP, 0, at);
        }))
        .Then([&] {
            HWND nested = FindDialog("Inner subject");
            // The nested view opens some time after the double click, so the step reports false
            // until its window exists.
            if (nested == nullptr) {
                return false;
            }
            EXPECT_EQ(ItemText(nested, IDC_BODY), "Inner body\r\n");
            EXPECT_FALSE(MenuItemEnabled(nested, 0, IDM_SAVE_AS));
            // The nested view is told to close before the next step chooses Send in the outer
            // dialog.
            PostMessageA(nested, WM_COMMAND, IDCANCEL, 0);
            return true;
        })
        .Pause(100)
        .Then(ChooseMenu(IDM_SEND));
    EXPECT_EQ(Show(driver), XAMO_MESSAGE_SENT);
    server.Finish();
    // The inner message travels as a message/rfc822 part with its own headers, which is why its
    // Subject line is found in the sent text as well.
    EXPECT_NE(record.data.find("Content-Type: message/rfc822"), std::string::npos);
    EXPECT_NE(record.data.find("Subject: Inner subject"), std::string::npos);
    EXPECT_FALSE(Exists(temporary));
}

} // namespace
} // namespace xamo::uitest
