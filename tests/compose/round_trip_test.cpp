// Messages written by the serializer read back by our own parser and by Python's email package:
// the same addresses, subject, body octets, attachment octets and file names.
#include "compose/composed_message.h"
#include "compose_test_support.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xamo {
namespace {

using testing::ReadWithPython;
using testing::TempPath;
using testing::WriteFile;

// A text by the library's text-return protocol: ask for the size, then fetch.
std::string Text(const std::function<int32_t(char*, int32_t*)>& get) {
    int32_t size = 0;
    EXPECT_EQ(get(nullptr, &size), XAMO_SUCCESS);
    // The size asked for counts the terminating zero, so 1 means an empty text. The second call
    // sets size to the length without that zero, which is why the string is built from size
    // afterwards.
    if (size <= 1) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<std::size_t>(size));
    EXPECT_EQ(get(buffer.data(), &size), XAMO_SUCCESS);
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// Decoded octets may contain zeros, so the result is built from a pointer and a size. The buffer
// has one spare octet: for an empty attachment, a vector of size 0 could give a null pointer,
// which is how the first call asks for the size.
std::string DecodedBody(XamoMessageHandle* entity) {
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(entity, nullptr, &size), XAMO_SUCCESS);
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    int32_t capacity = size;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(entity, buffer.data(), &capacity), XAMO_SUCCESS);
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// Collects the addresses of one field in the order the parser gives them. Each mailbox has to go
// back through Xamo_EmailFreeMailboxes; push_back copies the address first, so the result does not
// point into freed memory.
std::vector<std::string> Addresses(XamoMessageHandle* parsed, int32_t field) {
    std::vector<std::string> found;
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetMailboxesCount(parsed, field, 1, &count), XAMO_SUCCESS);
    for (int32_t i = 0; i < count; ++i) {
        XamoMailbox* mailbox = nullptr;
        EXPECT_EQ(Xamo_EmailGetMailbox(parsed, field, 1, i, &mailbox), XAMO_SUCCESS);
        if (mailbox != nullptr) {
            found.push_back(mailbox->address);
            Xamo_EmailFreeMailboxes(&mailbox, 1);
        }
    }
    return found;
}

// Asks for the size, then for the text. The result is read up to its zero, so the reported size
// has to include it.
std::string Encoded(const char* text, int32_t encoding) {
    uint32_t size = 0;
    Xamo_EmailEncodeHeaderText(text, "ISO-8859-1", encoding, nullptr, &size);
    std::vector<char> buffer(size);
    EXPECT_EQ(Xamo_EmailEncodeHeaderText(text, "ISO-8859-1", encoding, buffer.data(), &size),
              XAMO_SUCCESS);
    return std::string(buffer.data());
}

// Fills the string from a linear congruential generator with a fixed start, so each run gets the
// same octets and a failure can be repeated. The shift takes bits 23 to 30, because the low bits
// of such a generator repeat after short periods.
std::string BinaryOctets(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return data;
}

// A test fills message_ from the base fixture, SaveAndLoad writes it to saved_ and parses that
// file into parsed_, and the checks then read parsed_ and, through Python, saved_.
class RoundTrip : public testing::ComposedMessageTest {
protected:
    // The base version must still run, since it frees message_, removes the files and reports a
    // skip. A test may have freed parsed_ itself; the null check relies on Xamo_EmailFreeMessage
    // having reset the pointer.
    void TearDown() override {
        if (parsed_ != nullptr) {
            Xamo_EmailFreeMessage(&parsed_);
        }
        ComposedMessageTest::TearDown();
    }
    // Saves the message and parses the file again.
    void SaveAndLoad() {
        // Repeated calls get the same path, and Scratch removes the file there first, so no
        // earlier save is left to parse. Free parsed_ before calling again, because the load is
        // given the same pointer.
        saved_ = Scratch("round.eml");
        ASSERT_EQ(Xamo_EmailSaveMessage(message_, saved_.c_str(), 0), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailLoadMessage(&parsed_, saved_.c_str()), XAMO_SUCCESS);
    }
    // Inside the fixture this name hides the Mailbox class. The casts are needed because
    // XamoMailbox has non-const pointers.
    void Mailbox(int32_t kind, const std::string& address, const char* name = nullptr) {
        XamoMailbox box{const_cast<char*>(address.c_str()), const_cast<char*>(name)};
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &box, kind), XAMO_SUCCESS);
    }

    XamoMessageHandle* parsed_ = nullptr;
    std::string saved_;
};

TEST_F(RoundTrip, AddressesSubjectBodyAttachmentsAndAnEnclosedMessage) {
    // The comma in the name has to be quoted in the From field; unquoted, it would split the entry
    // and the two expected authors would not come back.
    XamoMailbox anna{const_cast<char*>("anna@example.com"), const_cast<char*>("Anna, Smith")};
    XamoMailbox ben{const_cast<char*>("ben@example.com"), nullptr};
    XamoMailbox sec{const_cast<char*>("sec@example.com"), const_cast<char*>("Secretary")};
    ASSERT_EQ(Xamo_EmailAddAuthor(message_, &anna), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAuthor(message_, &ben), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSender(message_, &sec), XAMO_SUCCESS);
    std::vector<std::string> to;
    for (int i = 0; i < 30; ++i) {
        // Thirty addresses of about 23 characters make a To field of some 700 characters, with
        // named and bare entries mixed, so it spans many folded lines.
        to.push_back("recipient" + std::to_string(i) + "@example.org");
        Mailbox(XAMO_RECIPIENT_TO, to.back(), i % 2 ? "Some Person" : nullptr);
    }
    XamoMailbox team[] = {{const_cast<char*>("t1@example.net"), const_cast<char*>("T One")},
                          {const_cast<char*>("t2@example.net"), nullptr},
                          {const_cast<char*>("t3@example.net"), nullptr}};
    // The last argument decides whether the members are listed: 1 shows them in To after the
    // single recipients, 0 writes the group without them.
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Team", team, 3, XAMO_RECIPIENT_TO, 1),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Quiet", team, 2, XAMO_RECIPIENT_CC, 0),
              XAMO_SUCCESS);
    Mailbox(XAMO_RECIPIENT_BCC, "blind@example.org");

    // The literal is split after \xdf because a hex escape takes every hex digit that follows, and
    // the e would be read into it.
    const std::string subject = "Gr\xfc\xdf"
                                "e aus K\xf6ln: a subject long enough to need "
                                "several encoded words on folded lines, \xe4\xf6\xfc";
    std::string encoded_subject = Encoded(subject.c_str(), 1);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, encoded_subject.c_str()), XAMO_SUCCESS);
    const std::string body = "Hello,\r\n\r\nthree attachments and a message follow.\r\n";
    ASSERT_EQ(Xamo_EmailSetBody(message_, body.c_str(), 1, nullptr, nullptr, 0), XAMO_SUCCESS);

    // The three files cover no octets at all, arbitrary octets over many encoded lines, and text
    // with the CR LF, equals sign and tab that quoted-printable has to carry through.
    const std::string empty;
    const std::string binary = BinaryOctets(3 * 1024 * 1024);
    const std::string crlf_text = "first line\r\nsecond line\r\n\r\n= and a tab\there\r\n";
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, File("empty.dat", empty).c_str(), 2, "empty.dat",
                                      nullptr),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, File("big.bin", binary).c_str(), 2, "big.bin",
                                      "Three megabytes"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, File("notes.txt", crlf_text).c_str(), 3,
                                      "notes.txt", nullptr),
              XAMO_SUCCESS);

    // The enclosed message: another draft, parsed.
    XamoMessageHandle* inner = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&inner), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(inner, "Inner"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetBody(inner, "Inner body\r\n", 1, nullptr, nullptr, 0), XAMO_SUCCESS);
    std::string inner_path = TempPath("inner.eml");
    files_.push_back(inner_path);
    ASSERT_EQ(Xamo_EmailSaveMessage(inner, inner_path.c_str(), 0), XAMO_SUCCESS);
    Xamo_EmailFreeMessage(&inner);
    XamoMessageHandle* inner_parsed = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&inner_parsed, inner_path.c_str()), XAMO_SUCCESS);
    // A composed message is not accepted as its own content. The refusal must leave it usable, as
    // the next call adds the parsed one.
    EXPECT_EQ(Xamo_EmailAddEncapsulatedMessage(message_, message_, 0), XAMO_INVALID_HANDLE);
    ASSERT_EQ(Xamo_EmailAddEncapsulatedMessage(message_, inner_parsed, 0), XAMO_SUCCESS);
    Xamo_EmailFreeMessage(&inner_parsed); // the composed message keeps its own copy

    SaveAndLoad();

    EXPECT_EQ(Addresses(parsed_, XAMO_FIELD_FROM),
              (std::vector<std::string>{"anna@example.com", "ben@example.com"}));
    EXPECT_EQ(Addresses(parsed_, XAMO_FIELD_SENDER), (std::vector<std::string>{"sec@example.com"}));
    std::vector<std::string> expected_to = to;
    expected_to.insert(expected_to.end(), {"t1@example.net", "t2@example.net", "t3@example.net"});
    EXPECT_EQ(Addresses(parsed_, XAMO_FIELD_TO), expected_to);
    EXPECT_TRUE(Addresses(parsed_, XAMO_FIELD_CC).empty()); // the quiet group shows no members
    int32_t groups = 0;
    EXPECT_EQ(Xamo_EmailGetMailboxesGroupsCount(parsed_, XAMO_FIELD_CC, &groups), XAMO_SUCCESS);
    EXPECT_EQ(groups, 1);
    EXPECT_TRUE(Addresses(parsed_, XAMO_FIELD_BCC).empty());

    EXPECT_EQ(Text([&](char* b, int32_t* s) { return Xamo_EmailGetSubject(parsed_, b, s); }),
              subject);
    EXPECT_EQ(Text([&](char* b, int32_t* s) {
                  return Xamo_EmailGetBody(parsed_, b, s, XAMO_FORMAT_PLAIN, nullptr);
              }),
              body);

    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailGetAttachmentsCount(parsed_, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 3);
    const std::string* octets[] = {&empty, &binary, &crlf_text};
    const char* names[] = {"empty.dat", "big.bin", "notes.txt"};
    for (int32_t i = 0; i < 3; ++i) {
        XamoMessageHandle* attachment = nullptr;
        ASSERT_EQ(Xamo_EmailGetAttachment(parsed_, &attachment, i), XAMO_SUCCESS);
        EXPECT_EQ(Text([&](char* b, int32_t* s) {
                      return Xamo_EmailGetAttachmentFilename(attachment, b, s);
                  }),
                  names[i]);
        std::string decoded = DecodedBody(attachment);
        EXPECT_EQ(decoded.size(), octets[i]->size()) << names[i];
        // Compared as a bool so that a failure does not print three megabytes; the size check
        // above gives the first hint.
        EXPECT_TRUE(decoded == *octets[i]) << names[i];
        Xamo_EmailFreeMessage(&attachment);
    }
    ASSERT_EQ(Xamo_EmailGetEncapsulatedMessagesCount(parsed_, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);
    XamoMessageHandle* enclosed = nullptr;
    ASSERT_EQ(Xamo_EmailGetEncapsulatedMessage(parsed_, &enclosed, 0), XAMO_SUCCESS);
    EXPECT_EQ(Text([&](char* b, int32_t* s) { return Xamo_EmailGetSubject(enclosed, b, s); }),
              "Inner");
    EXPECT_EQ(Text([&](char* b, int32_t* s) {
                  return Xamo_EmailGetBody(enclosed, b, s, XAMO_FORMAT_PLAIN, nullptr);
              }),
              "Inner body\r\n");
    Xamo_EmailFreeMessage(&enclosed);

    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
        EXPECT_EQ(report.type, "multipart/mixed");
        // One body, three attachments and one enclosed message make five parts, so attachment i is
        // part 1 + i and the message is part 4.
        ASSERT_EQ(report.parts.size(), 5u);
        EXPECT_EQ(report.parts[0].type, "text/plain");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(report.parts[1 + i].type, "application/octet-stream");
            EXPECT_EQ(report.parts[1 + i].filename, names[i]);
            EXPECT_TRUE(report.parts[1 + i].data == *octets[i]) << names[i];
        }
        EXPECT_EQ(report.parts[4].type, "message/rfc822");
        EXPECT_NE(report.parts[4].data.find("Subject: Inner"), std::string::npos);
    }
}

TEST_F(RoundTrip, BodiesInEachEncodingComeBackAsWritten) {
    // High octets rule out 7bit, and quoted-printable has to cut the line of 120 characters with a
    // soft break that must vanish on decoding. The text ends without a line break, so one added on
    // the way would show.
    const std::string latin = "Gr\xfc\xdf"
                              "e\r\n" +
                              std::string(120, 'x') + "\r\nend";
    const std::string ascii = "Plain text\r\nwith lines\r\n";
    struct Case {
        const std::string* text;
        uint32_t encoding;
        const char* written;
    };
    const Case cases[] = {{&latin, 0, "base64"},
                          {&latin, 3, "quoted-printable"},
                          {&ascii, 1, "7bit"},
                          {&ascii, 2, "base64"}};
    for (const Case& c : cases) {
        ASSERT_EQ(
            Xamo_EmailSetBody(message_, c.text->c_str(), 1, nullptr, "ISO-8859-1", c.encoding),
            XAMO_SUCCESS);
        SaveAndLoad();
        EXPECT_EQ(Text([&](char* b, int32_t* s) { return Xamo_EmailGetEncoding(parsed_, b, s); }),
                  c.written);
        EXPECT_EQ(Text([&](char* b, int32_t* s) {
                      return Xamo_EmailGetBody(parsed_, b, s, XAMO_FORMAT_PLAIN, nullptr);
                  }),
                  *c.text)
            << c.written;
        auto report = ReadWithPython(saved_);
        if (report.ran) {
            EXPECT_EQ(report.defects, 0);
            ASSERT_EQ(report.parts.size(), 1u);
            // Python may hand text back with bare LF line ends, so both forms are accepted. Each
            // step removes one CR LF, so the search ends.
            std::string lf = *c.text;
            for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) {
                lf.replace(at, 2, "\n");
            }
            EXPECT_TRUE(report.parts[0].data == *c.text || report.parts[0].data == lf);
        }
        // Both steps prepare the next round: parsed_ must be released before the next load, and
        // the headers are cleared so that none is carried into the next case.
        Xamo_EmailFreeMessage(&parsed_);
        Xamo_EmailClearMessageContents(message_, XAMO_CLEAR_HEADERS);
    }
}

TEST_F(RoundTrip, EntitiesComeBackAsAlternativeParts) {
    XamoMimeEntityInfo plain{"Plain version\r\n", 1, nullptr, nullptr, 0, nullptr, nullptr};
    // The HTML is given already in quoted-printable: =FC=DF stands for the octets \xfc\xdf, and
    // the e after it is plain. The header added below tells a reader to decode it.
    XamoMimeEntityInfo html{"<p>Gr=FC=DFe</p>", 2, nullptr, "ISO-8859-1", 9, nullptr, nullptr};
    XamoMessageHandle* h = message_;
    ASSERT_EQ(Xamo_EmailAddMimeEntity(h, &plain, 1), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddMimeEntity(h, &html, 1), XAMO_SUCCESS);
    // Entities are counted from 0, so index 1 is the HTML one added second.
    ASSERT_EQ(Xamo_EmailAddMimeEntityHeader(h, 1, "Content-Transfer-Encoding", "quoted-printable"),
              XAMO_SUCCESS);
    SaveAndLoad();
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailGetMimeEntitiesCount(parsed_, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 2);
    // Each version is found by its format, not its position: HTML is asked for first though it was
    // added last.
    EXPECT_EQ(Text([&](char* b, int32_t* s) {
                  return Xamo_EmailGetBody(parsed_, b, s, XAMO_FORMAT_HTML, nullptr);
              }),
              "<p>Gr\xfc\xdf"
              "e</p>");
    EXPECT_EQ(Text([&](char* b, int32_t* s) {
                  return Xamo_EmailGetBody(parsed_, b, s, XAMO_FORMAT_PLAIN, nullptr);
              }),
              "Plain version\r\n");
    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
        EXPECT_EQ(report.type, "multipart/alternative");
        ASSERT_EQ(report.parts.size(), 2u);
        EXPECT_EQ(report.parts[1].type, "text/html");
        EXPECT_EQ(report.parts[1].data, "<p>Gr\xfc\xdf"
                                        "e</p>");
    }
}

} // namespace
} // namespace xamo
