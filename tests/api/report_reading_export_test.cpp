// The report exports on hand-written bounces and read receipts of the shapes RFC 3464, RFC 6533
// and RFC 8098 show and that Postfix and large providers send: each fixture read as Python's
// standard email package reads it, the fields a bounce is matched by, and every result code.
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kReports = std::string(XAMO_TEST_DATA_DIR) + "/reports/";
const std::string kMessages = std::string(XAMO_TEST_DATA_DIR) + "/messages/";
const std::string kViewScript = std::string(XAMO_TEST_DATA_DIR) + "/../parse/python_report_view.py";

class Message {
public:
    explicit Message(const std::string& path) {
        EXPECT_EQ(Xamo_EmailLoadMessage(&handle, path.c_str()), XAMO_SUCCESS) << path;
    }
    ~Message() { Xamo_EmailFreeMessage(&handle); }
    XamoMessageHandle* handle = nullptr;
};

// A text through the text-return protocol: the size first, then the text.
template <class Get> std::string Fetch(Get get) {
    int32_t size = 0;
    EXPECT_EQ(get(nullptr, &size), XAMO_SUCCESS);
    std::string buffer(static_cast<std::size_t>(size > 0 ? size : 1), 'X');
    int32_t capacity = size;
    EXPECT_EQ(get(&buffer[0], &capacity), XAMO_SUCCESS);
    EXPECT_EQ(static_cast<std::size_t>(capacity),
              size > 0 ? static_cast<std::size_t>(size - 1) : 0u);
    return std::string(buffer.c_str());
}

std::string ReportType(XamoMessageHandle* message) {
    return Fetch([&](char* b, int32_t* s) { return Xamo_EmailGetReportType(message, b, s); });
}
std::string Field(XamoMessageHandle* message, const char* name) {
    return Fetch(
        [&](char* b, int32_t* s) { return Xamo_EmailGetReportField(message, name, b, s); });
}
std::string RecipientField(XamoMessageHandle* message, int32_t index, const char* name) {
    return Fetch([&](char* b, int32_t* s) {
        return Xamo_EmailGetReportRecipientField(message, index, name, b, s);
    });
}
int32_t RecipientCount(XamoMessageHandle* message) {
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailGetReportRecipientsCount(message, &count), XAMO_SUCCESS);
    return count;
}
std::string Header(XamoMessageHandle* message, const char* name) {
    return Fetch(
        [&](char* b, int32_t* s) { return Xamo_EmailGetHeaderByName(message, name, b, s, 0); });
}

// ---- Python's reading --------------------------------------------------------------------

std::string FromHex(const std::string& hex) {
    std::string out;
    if (hex == "-") {
        return out;
    }
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

struct PythonReport {
    bool read = false;
    bool is_report = false;
    std::string type;
    std::vector<std::vector<std::pair<std::string, std::string>>> groups;
    bool has_original = false;
    std::string original_id;
    std::string original_subject;
};

PythonReport ReadWithPython(const std::string& path) {
    PythonReport report;
    std::string dir;
    xamo::platform::TemporaryDirectory(dir);
    const std::string out =
        dir + "xamo_report_view_" + std::to_string(xamo::platform::PerformanceCounter());
    const std::string command =
        "python3 \"" + kViewScript + "\" \"" + path + "\" > \"" + out + "\"";
    if (std::system(command.c_str()) != 0) {
        return report;
    }
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "type") {
            std::string hex;
            words >> hex;
            report.is_report = hex != "none";
            report.type = report.is_report ? FromHex(hex) : "";
        } else if (key == "field") {
            std::size_t group = 0;
            std::string name;
            std::string value;
            words >> group >> name >> value;
            if (report.groups.size() <= group) {
                report.groups.resize(group + 1);
            }
            report.groups[group].emplace_back(FromHex(name), FromHex(value));
        } else if (key == "original") {
            std::string id;
            std::string subject;
            words >> id;
            if (id != "none") {
                words >> subject;
                report.has_original = true;
                report.original_id = FromHex(id);
                report.original_subject = FromHex(subject);
            }
        }
    }
    in.close();
    xamo::platform::RemoveFile(out.c_str());
    report.read = true;
    return report;
}

bool PythonAvailable() {
#ifdef _WIN32
    return false; // the comparison runs in the Linux builds, where python3 is on the path
#else
    return std::system("python3 -c \"import email\" >/dev/null 2>&1") == 0;
#endif
}

const char* const kFixtures[] = {
    "rfc3464_simple_failure.eml",
    "rfc3464_multiple_recipients.eml",
    "postfix_bounce.eml",
    "postfix_remote_rejection.eml",
    "provider_alternative_bounce.eml",
    "exchange_headers_bounce.eml",
    "rfc6533_global_report.eml",
    "encoded_status_part.eml",
    "rfc8098_read_receipt.eml",
    "mdn_with_headers.eml",
    "postfix_delivered.eml",
};

class ReportFixtures : public testing::TestWithParam<const char*> {};

TEST_P(ReportFixtures, ReadsTheFieldsPythonReads) {
    if (!PythonAvailable()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    const std::string path = kReports + GetParam();
    const PythonReport python = ReadWithPython(path);
    ASSERT_TRUE(python.read);
    ASSERT_TRUE(python.is_report);
    ASSERT_FALSE(python.groups.empty());
    Message message(path);
    EXPECT_EQ(ReportType(message.handle), python.type);
    for (const auto& field : python.groups[0]) {
        EXPECT_EQ(Field(message.handle, field.first.c_str()), field.second) << field.first;
    }
    ASSERT_EQ(RecipientCount(message.handle), static_cast<int32_t>(python.groups.size() - 1));
    for (std::size_t i = 1; i < python.groups.size(); ++i) {
        for (const auto& field : python.groups[i]) {
            EXPECT_EQ(
                RecipientField(message.handle, static_cast<int32_t>(i - 1), field.first.c_str()),
                field.second)
                << "recipient " << i - 1 << " " << field.first;
        }
    }
    XamoMessageHandle* original = nullptr;
    const int32_t opened = Xamo_EmailGetReportOriginalMessage(message.handle, &original);
    if (!python.has_original) {
        EXPECT_EQ(opened, XAMO_NOT_FOUND);
        EXPECT_EQ(original, nullptr);
        return;
    }
    ASSERT_EQ(opened, XAMO_SUCCESS);
    EXPECT_EQ(Header(original, "Message-ID"), python.original_id);
    EXPECT_EQ(Header(original, "Subject"), python.original_subject);
    EXPECT_EQ(Xamo_EmailFreeMessage(&original), XAMO_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReportFixtures, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

// What a program that sent a message asks of its bounce, in every build.
struct BounceCase {
    const char* file;
    const char* envelope_id;
    int32_t recipients;
    const char* final_recipient; // of the first recipient
    const char* action;
    const char* status;
    const char* original_id; // of the returned message or header block
};

const BounceCase kBounces[] = {
    {"postfix_bounce.eml", "invoice-2027-0001", 1, "rfc822; nobody@example.org", "failed", "5.1.1",
     "<invoice-2027-0001@example.org>"},
    {"postfix_remote_rejection.eml", "", 2, "rfc822; missing@remote.example.com", "failed", "5.1.1",
     "<alert-77@example.net>"},
    {"provider_alternative_bounce.eml", "", 1, "rfc822; jane.doe@example.com", "failed", "5.1.1",
     "<order-991@example.org>"},
    {"exchange_headers_bounce.eml", "", 1, "rfc822;bob@contoso.example", "failed", "5.1.10",
     "<bill-314@example.org>"},
    {"rfc3464_multiple_recipients.eml", "ENV-0042-7f3a", 3, "rfc822;arathib@vnet.ibm.com", "failed",
     "5.0.0 (permanent failure)", "<ups-42@cs.utk.edu>"},
    {"postfix_delivered.eml", "receipt-check-42", 1, "rfc822; reader@example.org", "delivered",
     "2.0.0", "<check-42@example.org>"},
    {"encoded_status_part.eml", "b64-envelope-9", 1, "rfc822; carol@example.net", "delivered",
     "2.0.0", nullptr},
};

class Bounces : public testing::TestWithParam<BounceCase> {};

TEST_P(Bounces, GiveWhatABounceIsMatchedBy) {
    const BounceCase& c = GetParam();
    Message message(kReports + c.file);
    EXPECT_EQ(ReportType(message.handle), "delivery-status");
    EXPECT_EQ(Field(message.handle, "original-envelope-id"), c.envelope_id);
    ASSERT_EQ(RecipientCount(message.handle), c.recipients);
    EXPECT_EQ(RecipientField(message.handle, 0, "FINAL-RECIPIENT"), c.final_recipient);
    EXPECT_EQ(RecipientField(message.handle, 0, "Action"), c.action);
    EXPECT_EQ(RecipientField(message.handle, 0, "Status"), c.status);
    XamoMessageHandle* original = nullptr;
    if (c.original_id == nullptr) {
        EXPECT_EQ(Xamo_EmailGetReportOriginalMessage(message.handle, &original), XAMO_NOT_FOUND);
        return;
    }
    ASSERT_EQ(Xamo_EmailGetReportOriginalMessage(message.handle, &original), XAMO_SUCCESS);
    EXPECT_EQ(Header(original, "Message-ID"), c.original_id);
    Xamo_EmailFreeMessage(&original);
}

INSTANTIATE_TEST_SUITE_P(Table, Bounces, testing::ValuesIn(kBounces),
                         [](const testing::TestParamInfo<BounceCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST(ReportReading, ReadReceiptFieldsAndNoRecipientGroups) {
    Message message(kReports + "rfc8098_read_receipt.eml");
    EXPECT_EQ(ReportType(message.handle), "disposition-notification");
    EXPECT_EQ(Field(message.handle, "Disposition"), "manual-action/MDN-sent-manually; displayed");
    EXPECT_EQ(Field(message.handle, "Original-Message-ID"), "<199509192301.23456@example.org>");
    EXPECT_EQ(Field(message.handle, "Final-Recipient"), "rfc822;Joe_Recipient@example.com");
    EXPECT_EQ(Field(message.handle, "Reporting-UA"), "joes-pc.cs.example.com; Foomail 97.1");
    EXPECT_EQ(RecipientCount(message.handle), 0);
    char buffer[8];
    int32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(message.handle, 0, "Action", buffer, &size),
              XAMO_INVALID_PARAMETER);
}

TEST(ReportReading, UnfoldedValuesKeepCommentsAndTypePrefixes) {
    Message message(kReports + "postfix_remote_rejection.eml");
    EXPECT_EQ(RecipientField(message.handle, 0, "Diagnostic-Code"),
              "smtp; 550 5.1.1 <missing@remote.example.com>: Recipient    address rejected: User "
              "unknown in virtual mailbox table");
    EXPECT_EQ(RecipientField(message.handle, 1, "Will-Retry-Until"),
              "Sat, 7 Jan 2027 06:00:58 +0000 (UTC)");
    EXPECT_EQ(RecipientField(message.handle, 1, "Original-Recipient"), "");
}

TEST(ReportReading, UtfEightReportsKeepTheirOctets) {
    Message message(kReports + "rfc6533_global_report.eml");
    EXPECT_EQ(ReportType(message.handle), "global-delivery-status");
    EXPECT_EQ(RecipientField(message.handle, 0, "Final-Recipient"),
              "utf-8; \xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90.example");
    XamoMessageHandle* original = nullptr;
    ASSERT_EQ(Xamo_EmailGetReportOriginalMessage(message.handle, &original), XAMO_SUCCESS);
    EXPECT_EQ(Header(original, "Subject"), "\xe4\xbd\xa0\xe5\xa5\xbd");
    int32_t entities = -1;
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(original, &entities), XAMO_SUCCESS);
    EXPECT_EQ(entities, 0); // a header block alone: no body
    Xamo_EmailFreeMessage(&original);
}

TEST(ReportReading, TheReturnedMessageOutlivesTheReport) {
    XamoMessageHandle* original = nullptr;
    {
        Message message(kReports + "postfix_remote_rejection.eml");
        ASSERT_EQ(Xamo_EmailGetReportOriginalMessage(message.handle, &original), XAMO_SUCCESS);
    }
    EXPECT_EQ(Header(original, "Subject"), "Disk almost full");
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetBody(original, nullptr, &size, XAMO_FORMAT_PLAIN, nullptr),
              XAMO_SUCCESS);
    EXPECT_GT(size, 1);
    Xamo_EmailFreeMessage(&original);
}

TEST(ReportReading, MessagesThatAreNoReportGiveNotFound) {
    for (const char* file : {"gmail_alternative.eml", "plain_no_mime.eml", "digest.eml"}) {
        Message message(kMessages + file);
        char buffer[32] = "unchanged";
        int32_t size = sizeof buffer;
        int32_t count = 7;
        XamoMessageHandle* original = nullptr;
        EXPECT_EQ(Xamo_EmailGetReportType(message.handle, buffer, &size), XAMO_NOT_FOUND) << file;
        EXPECT_EQ(Xamo_EmailGetReportField(message.handle, "Reporting-MTA", buffer, &size),
                  XAMO_NOT_FOUND);
        EXPECT_EQ(Xamo_EmailGetReportRecipientsCount(message.handle, &count), XAMO_NOT_FOUND);
        EXPECT_EQ(Xamo_EmailGetReportRecipientField(message.handle, 0, "Action", buffer, &size),
                  XAMO_NOT_FOUND);
        EXPECT_EQ(Xamo_EmailGetReportOriginalMessage(message.handle, &original), XAMO_NOT_FOUND);
        EXPECT_STREQ(buffer, "unchanged");
        EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
        EXPECT_EQ(count, 7);
        EXPECT_EQ(original, nullptr);
    }
}

TEST(ReportReading, ChecksComeInTheDocumentedOrder) {
    Message report(kReports + "postfix_bounce.eml");
    XamoMessageHandle* composed = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&composed), XAMO_SUCCESS);
    char buffer[16];
    int32_t size = sizeof buffer;
    int32_t count = 0;
    XamoMessageHandle* original = nullptr;
    // A null handle first, whatever else is wrong.
    EXPECT_EQ(Xamo_EmailGetReportType(nullptr, buffer, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportField(nullptr, nullptr, buffer, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportRecipientsCount(nullptr, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(nullptr, -1, nullptr, buffer, nullptr),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportOriginalMessage(nullptr, nullptr), XAMO_INVALID_HANDLE);
    // Then the caller's pointers, before the kind.
    EXPECT_EQ(Xamo_EmailGetReportType(composed, buffer, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetReportField(composed, nullptr, buffer, &size), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetReportField(composed, "Status", buffer, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetReportRecipientsCount(composed, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(composed, 0, nullptr, buffer, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetReportOriginalMessage(composed, nullptr), XAMO_INVALID_PARAMETER);
    // Then the kind, before whether the message is a report.
    EXPECT_EQ(Xamo_EmailGetReportType(composed, buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportField(composed, "Status", buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportRecipientsCount(composed, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(composed, -1, "Status", buffer, &size),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetReportOriginalMessage(composed, &original), XAMO_INVALID_HANDLE);
    XamoMessageHandle* entity = nullptr;
    ASSERT_EQ(Xamo_EmailGetMimeEntity(report.handle, &entity, 1), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailGetReportType(entity, buffer, &size), XAMO_INVALID_HANDLE);
    Xamo_EmailFreeMessage(&entity);
    // The index last.
    for (int32_t index : {-1, 1, 1000}) {
        EXPECT_EQ(Xamo_EmailGetReportRecipientField(report.handle, index, "Status", buffer, &size),
                  XAMO_INVALID_PARAMETER)
            << index;
    }
    EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
    EXPECT_EQ(original, nullptr);
    Xamo_EmailFreeMessage(&composed);
}

TEST(ReportReading, TextsFollowTheTextReturnProtocol) {
    Message report(kReports + "postfix_bounce.eml");
    // "5.1.1": a null buffer asks for 6, a buffer of 5 is too small, one of 6 holds it.
    int32_t size = 100;
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(report.handle, 0, "status", nullptr, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 6);
    char buffer[8] = "XXXXXXX";
    size = 5;
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(report.handle, 0, "status", buffer, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buffer, "XXXXXXX");
    size = 6;
    EXPECT_EQ(Xamo_EmailGetReportRecipientField(report.handle, 0, "status", buffer, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 5);
    EXPECT_STREQ(buffer, "5.1.1");
    // An absent field: the empty text when there is room for it, else size 1.
    size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailGetReportField(report.handle, "No-Such-Field", buffer, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(buffer, "");
    size = 0;
    EXPECT_EQ(Xamo_EmailGetReportField(report.handle, "No-Such-Field", nullptr, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 1);
    // The type: "delivery-status" needs 16.
    size = 0;
    EXPECT_EQ(Xamo_EmailGetReportType(report.handle, nullptr, &size), XAMO_SUCCESS);
    EXPECT_EQ(size, 16);
}

// Report texts written from memory for the cases the fixtures do not show.
class Written {
public:
    explicit Written(const std::string& text) {
        std::string dir;
        xamo::platform::TemporaryDirectory(dir);
        path_ = dir + "xamo_report_" + std::to_string(xamo::platform::PerformanceCounter());
        xamo::platform::File file;
        EXPECT_TRUE(file.Open(path_.c_str(), xamo::platform::File::Mode::CreateAlways));
        EXPECT_TRUE(file.Write(text.data(), text.size()));
        file.Close();
        EXPECT_EQ(Xamo_EmailLoadMessage(&handle, path_.c_str()), XAMO_SUCCESS);
    }
    ~Written() {
        Xamo_EmailFreeMessage(&handle);
        xamo::platform::RemoveFile(path_.c_str());
    }
    XamoMessageHandle* handle = nullptr;

private:
    std::string path_;
};

TEST(ReportReading, ShapesOutsideTheFixtures) {
    // No report-type: the status part's subtype. A feedback report: its second part.
    Written untyped("Content-Type: multipart/report; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n--b\r\n"
                    "Content-Type: message/disposition-notification\r\n\r\n"
                    "Disposition: manual-action/MDN-sent-manually; displayed\r\n--b--\r\n");
    EXPECT_EQ(ReportType(untyped.handle), "disposition-notification");
    EXPECT_EQ(Field(untyped.handle, "disposition"), "manual-action/MDN-sent-manually; displayed");
    Written feedback(
        "Content-Type: multipart/report; report-type=Feedback-Report; boundary=b\r\n\r\n"
        "--b\r\n\r\ntext\r\n--b\r\nContent-Type: message/feedback-report\r\n\r\n"
        "Feedback-Type: abuse\r\nUser-Agent: Reporter/1.0\r\n--b--\r\n");
    EXPECT_EQ(ReportType(feedback.handle), "feedback-report");
    EXPECT_EQ(Field(feedback.handle, "Feedback-Type"), "abuse");
    // A report of one part has a type but no status part.
    Written lone("Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n"
                 "--b\r\n\r\nonly text\r\n--b--\r\n");
    EXPECT_EQ(ReportType(lone.handle), "delivery-status");
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetReportRecipientsCount(lone.handle, &count), XAMO_NOT_FOUND);
    // A quoted-printable header block is decoded before it is read.
    Written qp(
        "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n"
        "--b\r\n\r\ntext\r\n--b\r\nContent-Type: message/delivery-status\r\n\r\n"
        "Reporting-MTA: dns; x\r\n\r\nAction: failed\r\n--b\r\n"
        "Content-Type: text/rfc822-headers\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        "\r\nSubject: caf=C3=A9\r\nMessage-ID: <q@x>\r\n--b--\r\n");
    XamoMessageHandle* original = nullptr;
    ASSERT_EQ(Xamo_EmailGetReportOriginalMessage(qp.handle, &original), XAMO_SUCCESS);
    EXPECT_EQ(Header(original, "Subject"), "caf\xc3\xa9");
    Xamo_EmailFreeMessage(&original);
}

} // namespace
