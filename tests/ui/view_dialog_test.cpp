// The view dialog, driven like a user: what it shows, the commands it offers for each flag, the
// attachment list with its temporary files and nested views, and the keys of its controls.
#include "dialog_driver.h"
#include "ui_fixture.h"

#include "ui/wide_text.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace xamo::uitest {
namespace {

// Opens the modal view dialog on messages loaded from disk and drives it from the same thread with
// a queue of timer steps. A test fills a Driver and hands it to Show, which blocks until a step
// ends the dialog. Steps share dialog_, which FindIt sets, so that step comes before those that
// use the window. What steps learn goes into locals captured by reference, which must outlive Show
// and are compared after it returns, when the dialog's temporary files should be gone too.
constexpr const char* kCaption = "View Test";

// The order of the parts fixes the entry numbers the tests use. The first text part is the body
// and gets no entry; then come 0 the named file, 1 and 2 the parts without a name, 3 the inner
// multipart and 4 the enclosed message. A part added before the end shifts the selections of items
// 3 and 4 and the expected lists.
const char* const kMixedMessage =
    "From: Alice Example <alice@example.com>\r\n"
    "To: bob@example.com, Carol <carol@example.com>, Team: g1@example.com,\r\n"
    " G Two <g2@example.com>, g3@example.com;\r\n"
    "Cc: Empty:;\r\n"
    "Date: Tue, 1 Dec 2026 10:20:30 +0100\r\n"
    "Subject: =?ISO-8859-1?Q?Caf=E9?= news/today: 1\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Plain body line\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Disposition: attachment; filename=\"a:b.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "aGVsbG8gYXR0YWNobWVudA==\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "raw second\r\n"
    "--b1\r\n"
    "Content-Type: multipart/mixed; boundary=\"b2\"\r\n"
    "\r\n"
    "--b2\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "inner part\r\n"
    "--b2--\r\n"
    "--b1\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: x@example.com\r\n"
    "Subject: Inner subject\r\n"
    "\r\n"
    "Inner body\r\n"
    "--b1--\r\n";

// Joins the common test fixture with the step builders. DialogSteps gets kCaption, the same text
// Show passes as the dialog's title by default, so FindIt() without an argument finds the window.
class ViewDialogTest : public UiTest, protected DialogSteps {
protected:
    ViewDialogTest() : DialogSteps(kCaption) {}
    void TearDown() override {
        // Runs after a fatal assertion too, so a test that stops half way still releases its
        // message.
        if (message_ != nullptr) {
            Xamo_EmailFreeMessage(&message_);
        }
        UiTest::TearDown();
    }

    // ASSERT_EQ needs a function that returns void, so Load hands back nothing and leaves its
    // result in message_.
    void Load(const std::string& text) {
        const std::string path = MakeFile("message.eml", text);
        ASSERT_EQ(Xamo_EmailLoadMessage(&message_, path.c_str()), 1);
    }

    // Shows message_ unless another handle is given. A different caption needs a matching
    // FindIt(caption) in the script, or the first step waits until the driver's tick limit.
    int Show(Driver& driver, std::uint32_t flags, XamoMessageHandle* handle = nullptr,
             const char* caption = kCaption) {
        // The timer has to exist before the next call, which does not return while the dialog is
        // open. It belongs to no window, so the message loop of the dialog, or of a menu or box
        // above it, delivers the ticks.
        driver.Start();
        const int result = Xamo_EmailShowViewDialog(handle != nullptr ? handle : message_, nullptr,
                                                    caption, flags);
        driver.Stop();
        // Catches a dialog that ended early. The closing step only posts its message and returns,
        // so its tick still advances the index before the dialog goes; a finished script therefore
        // counts every step even though the last one ends the loop.
        EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.StepReached();
        return result;
    }

    // Closes the nested view with this caption through its system close button.
    Driver::Step CloseNested(const std::string& caption, std::vector<std::string>& seen) {
        // The caption is copied, but seen is a reference to the test's vector, which must live
        // until the step has run.
        return [caption, &seen] {
            HWND nested = FindDialog(caption);
            if (nested == nullptr) {
                return false;
            }
            seen.push_back(caption);
            // Holds even when the parent view was opened with the Reply offer.
            EXPECT_FALSE(ButtonEnabled(nested, IDB_REPLY));
            // Posted, not sent: the step returns first and the nested view closes from its own
            // message loop, outside the tick.
            PostMessageA(nested, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        };
    }

    XamoMessageHandle* message_ = nullptr;
};

TEST_F(ViewDialogTest, ShowsTheMessageAndListsItsAttachments) {
    Load(kMixedMessage);
    const std::string temp = TempFolder();
    // Leftovers of an earlier run would change the result, since a name already taken in the
    // temporary folder gets a number added, as xamo-dup.txt becomes xamo-dup1.txt in the last
    // test.
    for (const char* name : {"a_b.txt", "ATT1.ATT", "ATT2.ATT"}) {
        DeleteFileA((temp + name).c_str());
    }
    std::vector<std::string> temporary;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(ItemText(dialog_, IDC_FROM), "Alice Example (alice@example.com)");
            // The group name Team is dropped and its members join the plain addresses in order,
            // separated by semicolons. The header is folded inside the group, so this also covers
            // unfolding.
            EXPECT_EQ(ItemText(dialog_, IDC_TO),
                      "bob@example.com; Carol (carol@example.com); g1@example.com; "
                      "G Two (g2@example.com); g3@example.com");
            // A group without members has no address to show, so its name is shown instead.
            EXPECT_EQ(ItemText(dialog_, IDC_CC), "Empty");
            // Looks only for the time, as the rest of the text is not fixed here. It is expected
            // as the header writes it, not converted to the zone of the test machine.
            EXPECT_NE(ItemText(dialog_, IDC_DATE).find("10:20:30"), std::string::npos);
            // ItemText reads through the ANSI functions, so the accented letter comes back as one
            // byte of the code page, here E9.
            EXPECT_EQ(ItemText(dialog_, IDC_SUBJECT), "Caf\xe9 news/today: 1");
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "Plain body line");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_BODY));
            // Entries show the received name, colon included; the replacement a_b.txt appears only
            // in the temporary path below.
            EXPECT_EQ(EntryTexts(dialog_),
                      (std::vector<std::string>{"a:b.txt", "ATT1.ATT", "ATT2.ATT",
                                                "Multipart Entity", "Inner subject"}));
            temporary = TemporaryFilesOf(dialog_);
            // A fatal assertion leaves just this lambda, which protects the indexing below. The
            // step still counts as done, so the script goes on and closes the dialog.
            ASSERT_EQ(temporary.size(), 5u);
            EXPECT_EQ(temporary[0], temp + "a_b.txt");
            EXPECT_EQ(temporary[1], temp + "ATT1.ATT");
            EXPECT_EQ(temporary[2], temp + "ATT2.ATT");
            // The multipart and the enclosed message open as nested views and have no file on
            // disk. Their paths are empty, which is why the check after Show skips empty ones.
            EXPECT_EQ(temporary[3], "");
            EXPECT_EQ(temporary[4], "");
            EXPECT_EQ(ReadFileText(temporary[0]), "hello attachment");
            // The length is given because the data begins with a zero byte, which would end a
            // plain literal at once.
            EXPECT_EQ(ReadFileText(temporary[1]), std::string("\x00\x01\x02", 3));
            EXPECT_EQ(ReadFileText(temporary[2]), "raw second");
            // Flags 1: Reply only.
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_REPLY));
            EXPECT_FALSE(ButtonEnabled(dialog_, IDB_REPLY_ALL));
            EXPECT_FALSE(ButtonEnabled(dialog_, IDB_FORWARD));
            EXPECT_TRUE(MenuItemEnabled(dialog_, 2, IDM_REPLY));
            EXPECT_FALSE(MenuItemEnabled(dialog_, 2, IDM_REPLY_ALL));
            EXPECT_FALSE(MenuItemEnabled(dialog_, 2, IDM_FORWARD));
            // Save As has its own flag, and only Reply was passed.
            EXPECT_FALSE(MenuItemEnabled(dialog_, 0, IDM_SAVE_AS));
        }))
        .Pause(ScreenshotFolder().empty() ? 0 : 1500)
        .Then(Check([&] {
            // Without a screenshot folder the pause before this step is one tick, 0 / 30 + 1; with
            // one it is 1500 / 30 + 1 = 51 ticks, enough for the window to be painted.
            const std::string shots = ScreenshotFolder();
            if (!shots.empty()) {
                SaveWindowImage(dialog_, shots + "view_dialog.bmp");
            }
        }))
        .Pause(250)
        .Then(Check([&] { EXPECT_FALSE(ButtonEnabled(dialog_, IDB_COPY)); }))
        .Then(Focus(IDC_SUBJECT))
        .Then(Key('A', {VK_CONTROL}))
        .Pause(250)
        .Then(Check([&] {
            // Copy follows the selection with a delay. The pause of 250 / 30 + 1 = 9 ticks lets
            // the key input be handled and the button state be refreshed before it is read.
            EXPECT_TRUE(ButtonEnabled(dialog_, IDB_COPY));
            EXPECT_TRUE(MenuItemEnabled(dialog_, 1, IDM_COPY));
            EXPECT_FALSE(MenuItemEnabled(dialog_, 1, IDM_PASTE));
        }))
        .Then(ClickButton(IDB_REPLY));
    EXPECT_EQ(Show(driver, XAMO_VIEW_OFFER_REPLY), XAMO_REPLY);
    // The paths were collected while the dialog was open; after it has returned, none of the files
    // may remain.
    for (const std::string& path : temporary) {
        if (!path.empty()) {
            EXPECT_FALSE(Exists(path)) << path;
        }
    }
}

// Fields read through the wide window functions, as UTF-8.
std::string WideItemText(HWND dialog, int id) {
    // The ANSI functions would replace characters that the code page lacks, so these tests could
    // not compare Japanese or Greek text with them.
    return ui::ItemTextUtf8(dialog, id);
}

TEST_F(ViewDialogTest, NonAsciiMailReadsInUnicodeWhateverTheCodePage) {
    struct Case {
        const char* file;
        const char* from;
        const char* subject;
        const char* body_start;
    };
    // Some literals are cut in two after an escape because a hex escape takes in every hex digit
    // that follows: \x9F directly before the e of "e aus" would be read as one longer, invalid
    // number.
    const Case cases[] = {
        // UTF-8 words and a body inside mixed -> alternative.
        {"mixed_alternative_japanese.eml",
         "\xE5\xB1\xB1\xE7\x94\xB0 \xE8\x8A\xB1\xE5\xAD\x90 (hanako@example.jp)",
         "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xB3\x87\xE6\x96\x99",
         "\xE7\x94\xB0\xE4\xB8\xAD\xE3\x81\x95\xE3\x82\x93\r\n"},
        // ISO-8859-1 words and body inside mixed -> related -> alternative.
        {"related_alternative_german.eml", "J\xC3\xBCrgen M\xC3\xBCller (juergen@example.de)",
         "Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln",
         "Hallo zusammen,\r\n\r\nviele Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln!"},
        // A Shift_JIS subject.
        {"rfc2231_names.eml", "Reports (reports@example.de)",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D",
         "Three files."},
    };
    for (const Case& c : cases) {
        // Each round loads into the same message_, so the handle is freed at the end of the round;
        // if this assertion stops the test, TearDown does it.
        ASSERT_EQ(Xamo_EmailLoadMessage(
                      &message_, (std::string(XAMO_TEST_DATA_DIR) + "/messages/" + c.file).c_str()),
                  1);
        Driver driver;
        driver.Then(FindIt())
            .Then(Check([&] {
                EXPECT_EQ(WideItemText(dialog_, IDC_FROM), c.from) << c.file;
                EXPECT_EQ(WideItemText(dialog_, IDC_SUBJECT), c.subject) << c.file;
                // Only the start is compared, counted in bytes. A body shorter than expected gives
                // a shorter substring and a plain mismatch, not an exception.
                EXPECT_EQ(WideItemText(dialog_, IDC_BODY).substr(0, std::strlen(c.body_start)),
                          c.body_start)
                    << c.file;
            }))
            .Then(Key(VK_ESCAPE));
        EXPECT_EQ(Show(driver, 0), XAMO_VIEW_CLOSED) << c.file;
        Xamo_EmailFreeMessage(&message_);
    }
}

TEST_F(ViewDialogTest, EachOfferedCommandEndsWithItsResult) {
    Load("From: a@example.com\r\nSubject: s\r\n\r\nbody\r\n");
    struct Case {
        std::uint32_t flags;
        int command;
        int result;
    };
    // Menu and toolbar identifiers are mixed on purpose of coverage: both kinds arrive as
    // WM_COMMAND. The last case sets the three lowest flag bits together and shows that closing
    // gives the same result whatever is offered.
    const Case cases[] = {{XAMO_VIEW_OFFER_REPLY_TO_ALL, IDM_REPLY_ALL, XAMO_REPLY_TO_ALL},
                          {XAMO_VIEW_OFFER_FORWARD, IDB_FORWARD, XAMO_FORWARD},
                          {7, IDM_CLOSE, XAMO_VIEW_CLOSED}};
    for (const Case& c : cases) {
        // A new Driver for each dialog, since Start does not reset the step index and a used one
        // would count as finished at once. The step may hold c by reference because Show returns
        // within the round.
        Driver driver;
        driver.Then(FindIt()).Then([&] {
            PostMessageA(dialog_, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
            return true;
        });
        EXPECT_EQ(Show(driver, c.flags), c.result) << c.command;
    }
}

TEST_F(ViewDialogTest, WithoutFlagsOnlyClosingEndsTheDialog) {
    Load("From: a@example.com\r\nSubject: s\r\n\r\nbody\r\n");
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            for (int command : {IDB_REPLY, IDB_REPLY_ALL, IDB_FORWARD}) {
                EXPECT_FALSE(ButtonEnabled(dialog_, command)) << command;
            }
            for (int command : {IDM_REPLY, IDM_REPLY_ALL, IDM_FORWARD}) {
                EXPECT_FALSE(MenuItemEnabled(dialog_, 2, static_cast<UINT>(command))) << command;
            }
            EXPECT_FALSE(MenuItemEnabled(dialog_, 0, IDM_SAVE_AS));
        }))
        .Then([&] {
            // Posting the commands goes round the greyed menu and toolbar, so this tests the
            // dialog's own handling. Had either one been accepted, the dialog would end with
            // another result and the script would stop short.
            ChooseMenuItem(dialog_, IDM_REPLY);
            ChooseMenuItem(dialog_, IDB_FORWARD);
            return true;
        })
        .Pause(100)
        .Then(Check([&] { EXPECT_TRUE(IsWindowVisible(dialog_)); }))
        .Then(Post(WM_SYSCOMMAND, SC_CLOSE));
    EXPECT_EQ(Show(driver, 0), XAMO_VIEW_CLOSED);
}

TEST_F(ViewDialogTest, EnterOpensEverySelectedMessageInANestedView) {
    Load(kMixedMessage);
    std::vector<std::string> seen;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            HWND list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            SetFocus(list);
            // Index -1 means all items, so this clears any earlier selection before entries 3 and
            // 4, the multipart and the enclosed message, are chosen.
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
            ListView_SetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
            ListView_SetItemState(list, 4, LVIS_SELECTED, LVIS_SELECTED);
        }))
        .Then(Key(VK_RETURN))
        .Then([&] {
            // An entity without a Subject gets this caption. Until the window appears the step
            // returns false and is tried again on the next tick.
            HWND nested = FindDialog("Untitled");
            if (nested == nullptr) {
                return false;
            }
            // The multipart entity read as a message: its own fields, no subject.
            EXPECT_EQ(ItemText(nested, IDC_SUBJECT), "");
            // Save As follows the parent's flag; Reply never is offered in a nested view.
            EXPECT_TRUE(MenuItemEnabled(nested, 0, IDM_SAVE_AS));
            EXPECT_FALSE(MenuItemEnabled(nested, 2, IDM_REPLY));
            return true;
        })
        .Then(CloseNested("Untitled", seen))
        .Then([&] {
            // The second selected entry, titled by its own Subject, is looked for only after the
            // first nested view was told to close.
            HWND nested = FindDialog("Inner subject");
            if (nested == nullptr) {
                return false;
            }
            EXPECT_EQ(ItemText(nested, IDC_FROM), "x@example.com");
            EXPECT_EQ(ItemText(nested, IDC_BODY), "Inner body");
            return true;
        })
        .Then(CloseNested("Inner subject", seen))
        // Tab stays in the view's list; Delete removes nothing.
        .Then(Focus(IDC_ATTACHMENTS))
        .Then(Key(VK_TAB))
        .Then(Key(VK_DELETE))
        .Pause(100)
        .Then(Check([&] {
            // Had Tab moved the focus, the Delete key would have gone to another control and the
            // entry count below would prove nothing.
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_ATTACHMENTS));
            EXPECT_EQ(EntryTexts(dialog_).size(), 5u);
        }))
        .Then(Key('A', {VK_CONTROL}))
        .Pause(60)
        .Then(Check([&] {
            EXPECT_EQ(ListView_GetSelectedCount(GetDlgItem(dialog_, IDC_ATTACHMENTS)), 5u);
        }))
        .Then(Post(WM_COMMAND, IDCANCEL));
    EXPECT_EQ(Show(driver, XAMO_VIEW_OFFER_REPLY | XAMO_VIEW_OFFER_SAVE_AS), XAMO_VIEW_CLOSED);
    EXPECT_EQ(seen, (std::vector<std::string>{"Untitled", "Inner subject"}));
}

TEST_F(ViewDialogTest, AnEntityHandleIsShownWithItsOwnFields) {
    Load(kMixedMessage);
    XamoMessageHandle* attachment = nullptr;
    // Entry 0 is the part named a:b.txt. The handle it yields is separate from message_, so the
    // test frees it itself at the end.
    ASSERT_EQ(Xamo_EmailGetAttachment(message_, &attachment, 0), 1);
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            // The entity's own fields are the message's: no From, and its disposition files
            // the entity itself as the one attachment.
            EXPECT_EQ(ItemText(dialog_, IDC_FROM), "");
            EXPECT_EQ(ItemText(dialog_, IDC_BODY), "");
            EXPECT_EQ(EntryTexts(dialog_), (std::vector<std::string>{"a:b.txt"}));
        }))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver, 0, attachment), XAMO_VIEW_CLOSED);
    Xamo_EmailFreeMessage(&attachment);
}

TEST_F(ViewDialogTest, AnHtmlOnlyMessageShowsNoBody) {
    Load("From: a@example.com\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n");
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] { EXPECT_EQ(ItemText(dialog_, IDC_BODY), ""); }))
        .Then(Focus(IDC_FROM))
        .Then(Key('A', {VK_CONTROL}))
        .Pause(60)
        .Then(Check([&] {
            DWORD start = 1;
            DWORD end = 0;
            SendDlgItemMessageA(dialog_, IDC_FROM, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(end, 13u);
        }))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver, 0), XAMO_VIEW_CLOSED);
}

TEST_F(ViewDialogTest, AnInvalidOwnerWindowFailsTheDialog) {
    Load("From: a@example.com\r\n\r\nbody\r\n");
    // No Driver is needed, as the call is expected to return without running a dialog. Either of
    // the two failure results is accepted.
    const int result =
        Xamo_EmailShowViewDialog(message_, reinterpret_cast<void*>(0x7654), kCaption, 0);
    EXPECT_TRUE(result == XAMO_DIALOG_FAILED || result == XAMO_DIALOG_ERROR) << result;
}

// Reads the proposed name of a save dialog, then types `path` and confirms.
Driver::Step SaveThrough(const std::string& caption, std::string& proposed,
                         const std::string& path) {
    // The step writes to proposed when it runs, long after this function has returned, so the
    // string must live until Show is done.
    return [caption, &proposed, path] {
        HWND box = FindDialog(caption);
        if (box == nullptr) {
            return false;
        }
        // The name field is looked for under one identifier and, if the dialog has no such
        // control, under the other.
        HWND name = GetDlgItem(box, 0x47c);
        if (name == nullptr) {
            name = GetDlgItem(box, 0x480);
        }
        // Read before the next line overwrites the proposal.
        proposed = WindowText(name);
        SetWindowTextA(name, path.c_str());
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    };
}

// Sets the flag when a visible window of the system's menu class turns up and never clears it, so
// the caller must start with false.
BOOL CALLBACK FindMenuWindow(HWND window, LPARAM data) {
    if (IsWindowVisible(window) && ClassOf(window) == "#32768") {
        *reinterpret_cast<bool*>(data) = true;
    }
    return TRUE;
}

TEST_F(ViewDialogTest, SaveAsWritesTheMessageAndTheChosenAttachment) {
    Load(kMixedMessage);
    const std::string message_path = Remember(folder_ + "saved-view.eml");
    const std::string attachment_path = Remember(folder_ + "saved-attachment.txt");
    std::string proposed_message;
    std::string proposed_attachment;
    HWND list = nullptr;
    Driver driver;
    driver.Then(FindIt())
        .Then(ChooseMenu(IDM_SAVE_AS))
        .Then(SaveThrough("Save Message As", proposed_message, message_path))
        .Pause(200)
        .Then(Check([&] {
            // Fetched inside the step because the list exists only while the dialog is open.
            list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            SetFocus(list);
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
            ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
            RECT item{};
            // The click goes to the middle of the label, in the list's client coordinates: a label
            // from 20 to 80 gives x = 50.
            ListView_GetItemRect(list, 0, &item, LVIR_LABEL);
            const LPARAM at =
                MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            // Sending the click could run the menu's loop inside this step; the driver would then
            // stay busy and skip every tick, and the step that answers the menu would never run.
            PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
            PostMessageA(list, WM_RBUTTONUP, 0, at);
        }))
        .Then([] { // "Open", "Save As..."
            bool open = false;
            EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&open));
            if (!open) {
                return false;
            }
            // The first Down marks Open, the second Save As, and Return chooses it.
            PressKey(VK_DOWN);
            PressKey(VK_DOWN);
            PressKey(VK_RETURN);
            return true;
        })
        .Then(SaveThrough("Save Attachment", proposed_attachment, attachment_path))
        .Pause(200)
        .Then(Focus(IDC_SUBJECT))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver, XAMO_VIEW_OFFER_SAVE_AS), XAMO_VIEW_CLOSED);
    // Characters that a file name cannot hold become underscores: "news/today: 1" turns into
    // "news_today_ 1".
    EXPECT_EQ(proposed_message, "Caf\xe9 news_today_ 1");
    EXPECT_EQ(proposed_attachment, "a_b.txt");
    // The saved message keeps the header in its encoded form; only the proposed name uses the
    // decoded subject.
    EXPECT_NE(ReadFileText(message_path).find("Subject: =?ISO-8859-1?Q?Caf=E9?= news/today: 1"),
              std::string::npos);
    EXPECT_EQ(ReadFileText(attachment_path), "hello attachment");
}

// As SaveThrough, through the wide window functions: the proposed name and the path in UTF-8.
Driver::Step SaveThroughWide(const std::string& caption, std::string& proposed,
                             const std::string& path) {
    return [caption, &proposed, path] {
        HWND box = FindDialog(caption);
        if (box == nullptr) {
            return false;
        }
        // Chooses an identifier, not a window as SaveThrough does, because the wide text helpers
        // take the dialog and an id.
        const int id = GetDlgItem(box, 0x47c) != nullptr ? 0x47c : 0x480;
        proposed = ui::ItemTextUtf8(box, id);
        ui::SetItemTextUtf8(box, id, path);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    };
}

// The content of a file named by a UTF-8 path; "(missing)" when it cannot be read.
std::string ReadUtf8Named(const std::string& path) {
    HANDLE file = CreateFileW(ui::WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(missing)";
    }
    // Reads at most 4096 bytes, enough for the small files here. A failed read leaves got at 0 and
    // gives an empty string, which differs from the text for a file that cannot be opened.
    char data[4096];
    DWORD got = 0;
    ReadFile(file, data, sizeof data, &got, nullptr);
    CloseHandle(file);
    return std::string(data, got);
}

TEST_F(ViewDialogTest, AUtf8AttachmentNameIsShownAndSavedUnderThatName) {
    // "Grüße aus Köln – Ωμέγα" in UTF-8 words, a Latin-1 sender, a UTF-8 body in Cyrillic and
    // German, and "Übersicht Ωμέγα.txt" as RFC 2231 continuations (with an RFC 2047 name as well).
    const std::string subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln \xE2\x80\x93 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";
    const std::string name = "\xC3\x9C"
                             "bersicht \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt";
    // The name parameter holds only the first word, so the Greek part can come only from the two
    // filename pieces. They are joined in order, and the %20 that ends the first supplies the
    // space between the words.
    Load("From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <juergen@example.de>\r\n"
         "To: =?UTF-8?B?0JDQvdC90LA=?= <anna@example.ru>\r\n"
         "Date: Tue, 3 Dec 2024 18:00:00 +0100\r\n"
         "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4g4oCTIM6pzrzOrc6zzrE=?=\r\n"
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
         "--a\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n"
         "\r\n0JTQvtCx0YDRi9C5INC00LXQvdGMIQ0KRGllIMOcYmVyc2ljaHQgaMOkbmd0IGFuLg0K\r\n"
         "--a\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<p>html</p>\r\n--a--\r\n"
         "--b\r\nContent-Type: text/plain; name=\"=?UTF-8?Q?=C3=9Cbersicht?=.txt\"\r\n"
         "Content-Disposition: attachment;\r\n"
         " filename*0*=UTF-8''%C3%9Cbersicht%20;\r\n"
         " filename*1*=%CE%A9%CE%BC%CE%AD%CE%B3%CE%B1.txt\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nc2F2ZWQgdW5kZXIgaXRzIG5hbWU=\r\n--b--\r\n");
    const std::string saved = folder_ + "saved-" + name;
    const std::string saved_message = folder_ + subject + ".eml";
    std::string proposed_message;
    std::string proposed;
    std::string listed;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(ui::ItemTextUtf8(dialog_, IDC_SUBJECT), subject);
            EXPECT_EQ(ui::ItemTextUtf8(dialog_, IDC_FROM),
                      "J\xC3\xBCrgen M\xC3\xBCller (juergen@example.de)");
            EXPECT_EQ(ui::ItemTextUtf8(dialog_, IDC_TO),
                      "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (anna@example.ru)");
            // The body sits in mixed -> alternative.
            EXPECT_EQ(ui::ItemTextUtf8(dialog_, IDC_BODY),
                      "\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD1\x8B\xD0\xB9 "
                      "\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C!\r\nDie \xC3\x9C"
                      "bersicht h\xC3\xA4ngt an.\r\n");
            HWND list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            wchar_t text[256] = L"";
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = 256;
            // The alternative holding the body is the body, not an entry: the file is entry 0.
            EXPECT_EQ(ListView_GetItemCount(list), 1);
            // Asks for the wide text explicitly, so the result does not depend on how the list
            // view macros are built. The item index is the 0 in the third argument, and the 256
            // characters include the terminator.
            SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
            listed = ui::Utf8FromWide(text);
        }))
        .Pause(ScreenshotFolder().empty() ? 0 : 1500)
        .Then(Check([&] {
            const std::string shots = ScreenshotFolder();
            if (!shots.empty()) {
                SaveWindowImage(dialog_, shots + "view_dialog_unicode.bmp");
            }
        }))
        .Then(Check([&] {
            HWND list = GetDlgItem(dialog_, IDC_ATTACHMENTS);
            RECT item{};
            ListView_GetItemRect(list, 0, &item, LVIR_LABEL);
            const LPARAM at =
                MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            // Focus and selection are set before the click, so the menu's command applies to entry
            // 0.
            SetFocus(list);
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
            ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
            PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
            PostMessageA(list, WM_RBUTTONUP, 0, at);
        }))
        .Then([] { // "Open", "Save As..."
            bool open = false;
            EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&open));
            if (!open) {
                return false;
            }
            PressKey(VK_DOWN);
            PressKey(VK_DOWN);
            PressKey(VK_RETURN);
            return true;
        })
        .Then(SaveThroughWide("Save Attachment", proposed, saved))
        .Pause(200)
        .Then(ChooseMenu(IDM_SAVE_AS))
        .Then(SaveThroughWide("Save Message As", proposed_message, saved_message))
        .Pause(200)
        .Then(Focus(IDC_SUBJECT))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver, XAMO_VIEW_OFFER_SAVE_AS), XAMO_VIEW_CLOSED);
    EXPECT_EQ(listed, name);
    EXPECT_EQ(proposed, name);
    EXPECT_EQ(ReadUtf8Named(saved), "saved under its name");
    // Deleted through the wide function, since an ANSI path may be unable to express the name.
    DeleteFileW(ui::WideFromUtf8(saved).c_str());
    EXPECT_EQ(proposed_message, subject);
    // The start of the encoded word is enough to tell the original header from a decoded subject.
    EXPECT_NE(ReadUtf8Named(saved_message).find("Subject: =?UTF-8?B?R3LDvMOfZSBhdXMg"),
              std::string::npos);
    DeleteFileW(ui::WideFromUtf8(saved_message).c_str());
}

TEST_F(ViewDialogTest, ReceivedNamesNeverReplaceFilesOrLeaveTheTemporaryFolder) {
    const std::string temp = TempFolder();
    const std::string existing = Remember(temp + "xamo-dup.txt");
    // Occupies the name the first attachment asks for; its content is compared again after the
    // dialog has closed.
    WriteFileText(existing, "precious");
    for (const char* name : {"xamo-dup1.txt", "_CON", ".._.._xamo-evil.txt"}) {
        DeleteFileA((temp + name).c_str());
    }
    // Builds one attachment with the name put in unchanged, so path separators and device names
    // reach the dialog as a sender could write them.
    auto part = [](const char* name, const char* body) {
        return std::string("--b\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Disposition: attachment; filename=\"") +
               name + "\"\r\n\r\n" + body + "\r\n";
    };
    Load("From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
         part("xamo-dup.txt", "new") + part("CON", "device") + part("../../xamo-evil.txt", "up") +
         "--b--\r\n");
    std::vector<std::string> temporary;
    Driver driver;
    driver.Then(FindIt())
        .Then(Check([&] {
            EXPECT_EQ(EntryTexts(dialog_),
                      (std::vector<std::string>{"xamo-dup.txt", "CON", "../../xamo-evil.txt"}));
            temporary = TemporaryFilesOf(dialog_);
            // Three rules at work: a taken name gets a number before its extension, the Windows
            // device name CON gets a leading underscore, and each slash becomes an underscore, so
            // "../../xamo-evil.txt" is the single name ".._.._xamo-evil.txt" inside the temporary
            // folder.
            EXPECT_EQ(temporary, (std::vector<std::string>{temp + "xamo-dup1.txt", temp + "_CON",
                                                           temp + ".._.._xamo-evil.txt"}));
            EXPECT_EQ(ReadFileText(temporary[0]), "new");
            EXPECT_EQ(ReadFileText(temporary[1]), "device");
        }))
        .Then(Key(VK_ESCAPE));
    EXPECT_EQ(Show(driver, 0), XAMO_VIEW_CLOSED);
    // Neither writing the attachments nor the cleanup on closing may touch a file that was there
    // before.
    EXPECT_EQ(ReadFileText(existing), "precious");
    for (const std::string& path : temporary) {
        EXPECT_FALSE(Exists(path)) << path;
    }
}

} // namespace
} // namespace xamo::uitest
