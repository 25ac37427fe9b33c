// Asking for a read receipt and making one (RFC 8098): the request field, the receipt's
// structure read back by the library's own report exports and by Python's email package, and
// the refusals of section 2.1 with their codes.
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string TempPath(const char* tag) {
    std::string dir;
    xamo::platform::TemporaryDirectory(dir);
    return dir + "xamo_receipt_" + tag + "_" + std::to_string(xamo::platform::PerformanceCounter());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A message file written for one test and loaded; removed with it.
class Loaded {
public:
    explicit Loaded(const std::string& text) : path_(TempPath("in")) {
        xamo::platform::File file;
        EXPECT_TRUE(file.Open(path_.c_str(), xamo::platform::File::Mode::CreateAlways));
        EXPECT_TRUE(file.Write(text.data(), text.size()));
        file.Close();
        EXPECT_EQ(Xamo_EmailLoadMessage(&handle, path_.c_str()), XAMO_SUCCESS);
    }
    ~Loaded() {
        Xamo_EmailFreeMessage(&handle);
        xamo::platform::RemoveFile(path_.c_str());
    }
    XamoMessageHandle* handle = nullptr;

private:
    std::string path_;
};

// A composed message saved and loaded again.
class Saved {
public:
    explicit Saved(XamoMessageHandle* composed) : path_(TempPath("out")) {
        EXPECT_EQ(Xamo_EmailSaveMessage(composed, path_.c_str(), XAMO_SAVE_OVERWRITE),
                  XAMO_SUCCESS);
        text = ReadFile(path_);
        EXPECT_EQ(Xamo_EmailLoadMessage(&handle, path_.c_str()), XAMO_SUCCESS);
    }
    ~Saved() {
        Xamo_EmailFreeMessage(&handle);
        xamo::platform::RemoveFile(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    XamoMessageHandle* handle = nullptr;
    std::string text;

private:
    std::string path_;
};

template <class Get> std::string Fetch(Get get) {
    int32_t size = 0;
    EXPECT_EQ(get(nullptr, &size), XAMO_SUCCESS);
    std::string buffer(static_cast<std::size_t>(size > 0 ? size : 1), 'X');
    EXPECT_EQ(get(&buffer[0], &size), XAMO_SUCCESS);
    return std::string(buffer.c_str());
}
std::string Header(XamoMessageHandle* message, const char* name) {
    return Fetch(
        [&](char* b, int32_t* s) { return Xamo_EmailGetHeaderByName(message, name, b, s, 0); });
}
std::string Field(XamoMessageHandle* message, const char* name) {
    return Fetch(
        [&](char* b, int32_t* s) { return Xamo_EmailGetReportField(message, name, b, s); });
}

const char kOriginal[] = "Return-Path: <author@example.org>\r\n"
                         "From: Author <author@example.org>\r\n"
                         "To: reader@example.com\r\n"
                         "Subject: Quarterly plan\r\n"
                         "Date: Sat, 2 Jan 2027 09:00:00 +0000\r\n"
                         "Message-ID: <plan-q1@example.org>\r\n"
                         "Original-Recipient: rfc822;reader@example.com\r\n"
                         "Disposition-Notification-To: Author <author@example.org>\r\n"
                         "\r\n"
                         "The plan.\r\n";

int32_t Create(XamoMessageHandle* original, int32_t disposition, uint32_t flags,
               XamoMessageHandle** receipt, const char* own = "reader@example.com") {
    return Xamo_EmailCreateReadReceipt(original, own, disposition, flags, receipt);
}

TEST(ReadReceiptRequest, SetsOneDispositionNotificationToField) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), XAMO_SUCCESS);
    char me[] = "me@example.org";
    XamoMailbox author = {me, nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &author), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailRequestReadReceipt(message, "first@example.org"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailRequestReadReceipt(message, "receipts@example.org"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailRequestReadReceipt(message, "no-at-sign"), XAMO_INVALID_ADDRESS);
    EXPECT_EQ(Xamo_EmailRequestReadReceipt(message, nullptr), XAMO_INVALID_PARAMETER);
    {
        Saved saved(message);
        EXPECT_EQ(Header(saved.handle, "Disposition-Notification-To"), "<receipts@example.org>");
        char buffer[4];
        int32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailGetHeaderByName(saved.handle, "Disposition-Notification-To", buffer,
                                            &size, 1),
                  XAMO_SUCCESS);
        EXPECT_EQ(size, 0); // one field only
    }
    EXPECT_EQ(Xamo_EmailRequestReadReceipt(nullptr, "a@b"), XAMO_INVALID_HANDLE);
    Loaded parsed(kOriginal);
    EXPECT_EQ(Xamo_EmailRequestReadReceipt(parsed.handle, nullptr), XAMO_INVALID_HANDLE);
    Xamo_EmailFreeMessage(&message);
}

TEST(ReadReceipt, ReadsBackAsADispositionNotification) {
    Loaded original(kOriginal);
    XamoMessageHandle* receipt = nullptr;
    ASSERT_EQ(Create(original.handle, XAMO_RECEIPT_DISPLAYED, XAMO_RECEIPT_WITH_HEADERS, &receipt),
              XAMO_SUCCESS);
    Saved saved(receipt);
    EXPECT_NE(
        saved.text.find("Content-Type: multipart/report; report-type=disposition-notification;"),
        std::string::npos);
    EXPECT_EQ(Header(saved.handle, "To"), "\"Author\" <author@example.org>");
    EXPECT_EQ(Header(saved.handle, "From"), "<reader@example.com>");
    EXPECT_EQ(Header(saved.handle, "In-Reply-To"), "<plan-q1@example.org>");
    EXPECT_EQ(Header(saved.handle, "Subject"),
              "Disposition notification (displayed): Quarterly plan");
    char type[64];
    int32_t size = sizeof type;
    ASSERT_EQ(Xamo_EmailGetReportType(saved.handle, type, &size), XAMO_SUCCESS);
    EXPECT_STREQ(type, "disposition-notification");
    EXPECT_EQ(Field(saved.handle, "Reporting-UA"), "example.com; XamoEmail");
    EXPECT_EQ(Field(saved.handle, "Original-Recipient"), "rfc822;reader@example.com");
    EXPECT_EQ(Field(saved.handle, "Final-Recipient"), "rfc822; reader@example.com");
    EXPECT_EQ(Field(saved.handle, "Original-Message-ID"), "<plan-q1@example.org>");
    EXPECT_EQ(Field(saved.handle, "Disposition"), "manual-action/MDN-sent-manually; displayed");
    XamoMessageHandle* headers = nullptr;
    ASSERT_EQ(Xamo_EmailGetReportOriginalMessage(saved.handle, &headers), XAMO_SUCCESS);
    EXPECT_EQ(Header(headers, "Message-ID"), "<plan-q1@example.org>");
    Xamo_EmailFreeMessage(&headers);
    // A receipt asks for no receipt of its own.
    XamoMessageHandle* again = nullptr;
    EXPECT_EQ(Create(saved.handle, XAMO_RECEIPT_DISPLAYED, XAMO_RECEIPT_CONFIRMED, &again),
              XAMO_NOT_FOUND);
    Xamo_EmailFreeMessage(&receipt);

#ifndef _WIN32
    // Python's email package reads the same structure and fields.
    const std::string script = std::string(XAMO_TEST_DATA_DIR) + "/../parse/python_report_view.py";
    const std::string out = TempPath("view");
    ASSERT_EQ(
        std::system(
            ("python3 \"" + script + "\" \"" + saved.Path() + "\" > \"" + out + "\"").c_str()),
        0);
    const std::string view = ReadFile(out);
    xamo::platform::RemoveFile(out.c_str());
    auto hex = [](const std::string& text) {
        static const char digits[] = "0123456789abcdef";
        std::string h;
        for (unsigned char c : text) {
            h += digits[c >> 4];
            h += digits[c & 15];
        }
        return h;
    };
    EXPECT_NE(view.find("type " + hex("disposition-notification") + "\n"), std::string::npos);
    EXPECT_NE(view.find("field 0 " + hex("Disposition") + " " +
                        hex("manual-action/MDN-sent-manually; displayed") + "\n"),
              std::string::npos)
        << view;
    EXPECT_NE(view.find("original " + hex("<plan-q1@example.org>") + " " + hex("Quarterly plan")),
              std::string::npos);
#endif
}

struct DispositionCase {
    int32_t disposition;
    uint32_t flags;
    const char* field;
};

TEST(ReadReceipt, DispositionFieldOfEveryTypeAndMode) {
    const DispositionCase cases[] = {
        {XAMO_RECEIPT_DISPLAYED, 0, "manual-action/MDN-sent-manually; displayed"},
        {XAMO_RECEIPT_DELETED, XAMO_RECEIPT_AUTOMATIC_ACTION,
         "automatic-action/MDN-sent-manually; deleted"},
        {XAMO_RECEIPT_DISPATCHED, XAMO_RECEIPT_SENT_AUTOMATICALLY,
         "manual-action/MDN-sent-automatically; dispatched"},
        {XAMO_RECEIPT_PROCESSED, XAMO_RECEIPT_AUTOMATIC_ACTION | XAMO_RECEIPT_SENT_AUTOMATICALLY,
         "automatic-action/MDN-sent-automatically; processed"},
    };
    Loaded original(kOriginal);
    for (const DispositionCase& c : cases) {
        XamoMessageHandle* receipt = nullptr;
        ASSERT_EQ(Create(original.handle, c.disposition, c.flags, &receipt), XAMO_SUCCESS);
        Saved saved(receipt);
        EXPECT_EQ(Field(saved.handle, "Disposition"), c.field);
        EXPECT_EQ(Header(saved.handle, "Auto-Submitted"),
                  (c.flags & XAMO_RECEIPT_SENT_AUTOMATICALLY) ? "auto-replied" : "");
        int32_t entities = 0;
        EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(saved.handle, &entities), XAMO_SUCCESS);
        EXPECT_EQ(entities, 2); // without XAMO_RECEIPT_WITH_HEADERS
        Xamo_EmailFreeMessage(&receipt);
    }
}

// An original with the request and Return-Path fields given, the rest of kOriginal's shape.
std::string OriginalWith(const std::string& fields) {
    return "From: author@example.org\r\nTo: reader@example.com\r\nSubject: s\r\n"
           "Message-ID: <m@example.org>\r\n" +
           fields + "\r\nbody\r\n";
}

struct RefusalCase {
    const char* name;
    std::string fields;
    int32_t without_confirmation;
    int32_t with_confirmation;
};

TEST(ReadReceipt, RequestsAreAnsweredAsSectionTwoPointOneSays) {
    const RefusalCase cases[] = {
        {"same_domain",
         "Return-Path: <bounces@Example.ORG>\r\n"
         "Disposition-Notification-To: author@example.org\r\n",
         XAMO_SUCCESS, XAMO_SUCCESS},
        {"no_request", "Return-Path: <author@example.org>\r\n", XAMO_NOT_FOUND, XAMO_NOT_FOUND},
        {"empty_request", "Return-Path: <author@example.org>\r\nDisposition-Notification-To: \r\n",
         XAMO_NOT_FOUND, XAMO_NOT_FOUND},
        {"other_domain",
         "Return-Path: <author@example.org>\r\n"
         "Disposition-Notification-To: collector@tracker.example\r\n",
         XAMO_OPERATION_FAILED, XAMO_SUCCESS},
        {"no_return_path", "Disposition-Notification-To: author@example.org\r\n",
         XAMO_OPERATION_FAILED, XAMO_SUCCESS},
        {"null_return_path",
         "Return-Path: <>\r\nDisposition-Notification-To: author@example.org\r\n",
         XAMO_OPERATION_FAILED, XAMO_SUCCESS},
        {"two_addresses",
         "Return-Path: <author@example.org>\r\n"
         "Disposition-Notification-To: author@example.org, boss@example.org\r\n",
         XAMO_OPERATION_FAILED, XAMO_SUCCESS},
        {"one_address_twice",
         "Return-Path: <author@example.org>\r\n"
         "Disposition-Notification-To: author@example.org,\r\n"
         " Author <author@EXAMPLE.org>\r\n",
         XAMO_SUCCESS, XAMO_SUCCESS},
    };
    for (const RefusalCase& c : cases) {
        Loaded original(OriginalWith(c.fields));
        XamoMessageHandle* receipt = nullptr;
        EXPECT_EQ(Create(original.handle, XAMO_RECEIPT_DISPLAYED, 0, &receipt),
                  c.without_confirmation)
            << c.name;
        EXPECT_EQ(receipt == nullptr, c.without_confirmation != XAMO_SUCCESS) << c.name;
        Xamo_EmailFreeMessage(&receipt);
        EXPECT_EQ(Create(original.handle, XAMO_RECEIPT_DISPLAYED, XAMO_RECEIPT_CONFIRMED, &receipt),
                  c.with_confirmation)
            << c.name;
        Xamo_EmailFreeMessage(&receipt);
    }
}

TEST(ReadReceipt, LongAndEightBitValuesTravelEncoded) {
    const std::string long_id = "<" + std::string(90, 'x') + "@example.org>";
    Loaded original("Return-Path: <author@example.org>\r\nFrom: author@example.org\r\n"
                    "Subject: caf\xc3\xa9 " +
                    std::string(80, 'y') + "\r\nMessage-ID: " + long_id +
                    "\r\nOriginal-Recipient: utf-8; l\xc3\xa9"
                    "a@example.com\r\n"
                    "Disposition-Notification-To: author@example.org\r\n\r\nbody\r\n");
    XamoMessageHandle* receipt = nullptr;
    ASSERT_EQ(Create(original.handle, XAMO_RECEIPT_PROCESSED, XAMO_RECEIPT_WITH_HEADERS, &receipt),
              XAMO_SUCCESS);
    Saved saved(receipt);
    EXPECT_NE(saved.text.find("Content-Type: message/global-disposition-notification"),
              std::string::npos);
    EXPECT_EQ(Field(saved.handle, "Original-Message-ID"), long_id);
    EXPECT_EQ(Field(saved.handle, "Original-Recipient"), "utf-8; l\xc3\xa9"
                                                         "a@example.com");
    XamoMessageHandle* headers = nullptr;
    ASSERT_EQ(Xamo_EmailGetReportOriginalMessage(saved.handle, &headers), XAMO_SUCCESS);
    EXPECT_EQ(Header(headers, "Message-ID"), long_id);
    Xamo_EmailFreeMessage(&headers);
    Xamo_EmailFreeMessage(&receipt);
}

TEST(ReadReceipt, ChecksComeInTheDocumentedOrder) {
    Loaded original(kOriginal);
    XamoMessageHandle* composed = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&composed), XAMO_SUCCESS);
    XamoMessageHandle* receipt = nullptr;
    EXPECT_EQ(Xamo_EmailCreateReadReceipt(nullptr, nullptr, 0, 99, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailCreateReadReceipt(composed, "a@b", 1, 0, &receipt), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Create(original.handle, 1, 0, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailCreateReadReceipt(original.handle, nullptr, 1, 0, &receipt),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Create(original.handle, 0, 0, &receipt), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Create(original.handle, 5, 0, &receipt), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Create(original.handle, 1, 16, &receipt), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Create(original.handle, 1, 0, &receipt, "no-at-sign"), XAMO_INVALID_ADDRESS);
    EXPECT_EQ(receipt, nullptr);
    Xamo_EmailFreeMessage(&composed);
}

} // namespace
