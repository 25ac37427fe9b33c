// The reading, message query and address query exports, on messages written to temporary files
// and on the fixture corpus.
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The corpus path ends with a slash, so a test appends a bare file name to it.
const std::string kData = std::string(XAMO_TEST_DATA_DIR) + "/messages/";

// Builds a name only and creates no file, which is why one test can use the result as the path of
// a missing file. The counter value keeps names apart when a test holds several messages at once.
// No separator is added after the directory, so the directory text must bring its own.
std::string TempPath(const char* tag) {
    std::string dir;
    xamo::platform::TemporaryDirectory(dir);
    return dir + "xamo_api_" + tag + "_" + std::to_string(xamo::platform::PerformanceCounter());
}

// A message file written for one test, loaded into a kind 2 handle.
class Loaded {
public:
    // The checks here are the non-fatal kind, because a fatal Google Test assertion cannot be used
    // in a constructor. After a failed load the object still exists, and its handle keeps the null
    // it was given below.
    explicit Loaded(const std::string& text) : path_(TempPath("msg")) {
        xamo::platform::File file;
        EXPECT_TRUE(file.Open(path_.c_str(), xamo::platform::File::Mode::CreateAlways));
        EXPECT_TRUE(file.Write(text.data(), text.size()));
        // Closed before the load, so the export opens a complete file that no other handle holds.
        file.Close();
        EXPECT_EQ(Xamo_EmailLoadMessage(&handle, path_.c_str()), XAMO_SUCCESS);
    }
    // Scope end frees the message and deletes its file. A test that needs the message gone early,
    // while copies taken from it live on, puts the object in an inner block.
    ~Loaded() {
        Xamo_EmailFreeMessage(&handle);
        xamo::platform::RemoveFile(path_.c_str());
    }
    XamoMessageHandle* handle = nullptr;

private:
    std::string path_;
};

using Getter = int32_t(XAMO_CALL*)(XamoMessageHandle*, char*, int32_t*);

// Reads a text through the text-return protocol: asks for the size, then fetches.
std::string Text(Getter get, XamoMessageHandle* handle) {
    // A null buffer turns the first call into a size query. The reported size includes the
    // terminating zero, so "h" needs 2.
    int32_t size = 0;
    EXPECT_EQ(get(handle, nullptr, &size), XAMO_SUCCESS);
    // At least one character is allotted even if the query failed and left 0. The 'X' fill is
    // there so that stale content cannot pass for an empty text.
    std::string buffer(static_cast<std::size_t>(size > 0 ? size : 1), 'X');
    // The second call reads this variable as the capacity and then overwrites it, so it gets its
    // own copy of the size.
    int32_t capacity = size;
    EXPECT_EQ(get(handle, &buffer[0], &capacity), XAMO_SUCCESS);
    // Building from the C string drops the terminator and any fill behind it. A text with a zero
    // octet inside would be cut there.
    return std::string(buffer.c_str());
}

// The last parameter lets one two-call reader serve the body, its format name and its character
// set, since the three exports share a signature. It defaults to the body itself.
std::string Body(XamoMessageHandle* handle, uint32_t format, const char* subtype = nullptr,
                 decltype(&Xamo_EmailGetBody) get = &Xamo_EmailGetBody) {
    int32_t size = 0;
    EXPECT_EQ(get(handle, nullptr, &size, format, subtype), XAMO_SUCCESS);
    std::string buffer(static_cast<std::size_t>(size), 'X');
    EXPECT_EQ(get(handle, &buffer[0], &size, format, subtype), XAMO_SUCCESS);
    return std::string(buffer.c_str());
}

// Makes one call with a fixed buffer instead of asking for the size first. A failure becomes
// "(failed)", because the empty text is a valid success result for a message without a Date field.
// Pass `result` to see the code itself.
std::string Date(XamoMessageHandle* handle, uint32_t flags, int32_t* result = nullptr) {
    char buffer[128];
    int32_t size = sizeof buffer;
    int32_t code = Xamo_EmailGetDate(handle, buffer, &size, flags);
    if (result != nullptr) {
        *result = code;
    }
    return code == XAMO_SUCCESS ? std::string(buffer) : std::string("(failed)");
}

// The subject is split over two encoded words on a folded line, and the second begins with "_",
// which stands for a space. The HTML part differs from the plain one in the case of its subtype,
// its unquoted charset and its base64 encoding, so each getter has something to tell apart.
const char kAlternative[] =
    "From: Ann <ann@x.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n =?UTF-8?Q?_aus_Bern?=\r\n"
    "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\n"
    "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/plain; charset=\"ISO-8859-1\"\r\n\r\nplain text\r\n"
    "--b\r\nContent-Type: text/HTML; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "PHA+aHRtbDwvcD4=\r\n--b--\r\n";

TEST(ReadingExports, LoadChecksArgumentsAndMissingFiles) {
    // A non-null marker that is never dereferenced. It separates a variable left alone by a failed
    // load from one that was reset to null.
    XamoMessageHandle* handle = reinterpret_cast<XamoMessageHandle*>(0x1);
    EXPECT_EQ(Xamo_EmailLoadMessage(nullptr, "x"), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailLoadMessage(&handle, nullptr), XAMO_INVALID_PARAMETER);
    std::string missing = TempPath("missing");
    EXPECT_EQ(Xamo_EmailLoadMessage(&handle, missing.c_str()), XAMO_OPERATION_FAILED);
    EXPECT_EQ(handle, reinterpret_cast<XamoMessageHandle*>(0x1)); // not written
}

// A file of zero length loads successfully, and the queries then report zero counts and empty
// texts instead of errors.
TEST(ReadingExports, EmptyFileGivesEmptyMessage) {
    Loaded message("");
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(message.handle->kind, XAMO_KIND_PARSED);
    // Starts at -1, so that a count of 0 proves the export wrote it.
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(message.handle, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Xamo_EmailGetHeadersCount(message.handle, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Body(message.handle, 1), "");
    EXPECT_EQ(Text(&Xamo_EmailGetSubject, message.handle), "");
}

TEST(ReadingExports, EntitiesAreIndependentCopies) {
    // Declared outside the block so that the entity outlives the message it was taken from.
    XamoMessageHandle* entity = nullptr;
    XamoMessageHandle* part = nullptr;
    {
        // The outer message has two direct parts, "first" and a nested alternative that holds "p"
        // and "h". The nested parts are not added to the outer count, so the message reports 2 and
        // the alternative reports its own 2.
        Loaded message(
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nfirst\r\n"
            "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\np\r\n"
            "--c\r\nContent-Type: text/html\r\n\r\nh\r\n--c--\r\n--b--\r\n");
        int32_t count = 0;
        EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(message.handle, &count), XAMO_SUCCESS);
        EXPECT_EQ(count, 2);
        // Indexes start at 0, so 2 is one past the end. The count is read again afterwards to show
        // that the refusal left the message usable.
        EXPECT_EQ(Xamo_EmailGetMimeEntity(message.handle, &entity, 2), XAMO_INVALID_PARAMETER);
        EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(message.handle, &count), XAMO_SUCCESS);
        EXPECT_EQ(count, 2);
        // Fatal on failure, because the next line dereferences the entity.
        ASSERT_EQ(Xamo_EmailGetMimeEntity(message.handle, &entity, 1), XAMO_SUCCESS);
        EXPECT_EQ(entity->kind, XAMO_KIND_ENTITY);
    } // the message is freed first
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(entity, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Xamo_EmailGetMimeEntity(entity, &part, 2), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailGetMimeEntity(entity, &part, 1), XAMO_SUCCESS);
    // The body is "h" without a line end: in MIME the CR LF before a boundary line belongs to the
    // boundary, not to the part.
    EXPECT_EQ(Text(&Xamo_EmailGetRawMimeEntityBody, part), "h");
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(part, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0);
    // The same variable is source and destination here. The refused call must leave it as it was,
    // or the free of `part` below would no longer get the handle.
    EXPECT_EQ(Xamo_EmailGetMimeEntity(part, &part, 0), XAMO_INVALID_PARAMETER);
    // The parent goes first and the part can still be freed after it, so a copy does not depend on
    // the entity it came from either.
    EXPECT_EQ(Xamo_EmailFreeMessage(&entity), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailFreeMessage(&part), XAMO_SUCCESS);
}

// Several arguments are wrong at once in many of these calls, so the returned code shows which
// check runs first. A null handle wins over a null output pointer.
TEST(ReadingExports, ChecksComeInTheDocumentedOrder) {
    Loaded message("Subject: x\r\n\r\nbody");
    XamoMessageHandle* out = nullptr;
    int32_t count = 0;
    char buffer[8];
    int32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailGetMimeEntity(nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetMimeEntity(message.handle, nullptr, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetEncapsulatedMessage(nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetEncapsulatedMessage(message.handle, nullptr, 0), XAMO_INVALID_PARAMETER);
    // The output pointer is good this time, and index 0 is refused because this message
    // encapsulates no other.
    EXPECT_EQ(Xamo_EmailGetEncapsulatedMessage(message.handle, &out, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(nullptr, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(message.handle, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetSubject(nullptr, buffer, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetSubject(message.handle, buffer, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetAttachment(message.handle, nullptr, 0), XAMO_INVALID_PARAMETER);
    // A null path is reported before the handle's kind is looked at: the same whole-message handle
    // with a path, further down, gives the invalid handle code instead.
    EXPECT_EQ(Xamo_EmailSaveAttachment(message.handle, nullptr, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailbox(nullptr, 1, 0, 0, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 1, 0, 0, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailboxesCount(message.handle, 1, 0, nullptr), XAMO_INVALID_PARAMETER);

    // An entity handle is the wrong kind for the whole-message queries, and the reverse.
    ASSERT_EQ(Xamo_EmailGetMimeEntity(message.handle, &out, 0), XAMO_SUCCESS);
    // Buffer and size are valid here, so the kind of the handle is the only reason left to refuse.
    EXPECT_EQ(Xamo_EmailGetSubject(out, buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetAttachmentsCount(out, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetMailboxesCount(out, 1, 0, &count), XAMO_INVALID_HANDLE);
    // The output pointer is null as well, yet the answer is the invalid handle: for mailboxes the
    // kind is checked before the pointer.
    EXPECT_EQ(Xamo_EmailGetMailbox(out, 1, 0, 0, nullptr), XAMO_INVALID_HANDLE);
    // `out` is passed as source and destination and must survive the refusal, as it is freed a few
    // lines below.
    EXPECT_EQ(Xamo_EmailGetEncapsulatedMessage(out, &out, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetAttachmentFilename(message.handle, buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSaveAttachment(message.handle, "x", 0), XAMO_INVALID_HANDLE);
    Xamo_EmailFreeMessage(&out);

    XamoMessageHandle* composed = nullptr;
    // These checks run only if a composed message can be allocated. Counting entities accepts such
    // a handle and gives 0, while reading a body or an entity refuses its kind.
    if (Xamo_EmailAllocateMessage(&composed) == XAMO_SUCCESS) {
        EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(composed, &count), XAMO_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Xamo_EmailGetBody(composed, buffer, &size, 1, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailGetMimeEntity(composed, &out, 0), XAMO_INVALID_HANDLE);
        Xamo_EmailFreeMessage(&composed);
    }
}

TEST(MessageQueries, DateInTheCallersForms) {
    Loaded message(kAlternative);
    // With flags 0 the text stops at the minutes. Flags 24 add the seconds and the zone, and flags
    // 7 give long names and no time. The hour stays at the sender's 10:52 and is not converted.
    EXPECT_EQ(Date(message.handle, 0), "Tue, 1 Jul 2003 10:52");
    EXPECT_EQ(Date(message.handle, 24), "Tue, 1 Jul 2003 10:52:37 +0200");
    EXPECT_EQ(Date(message.handle, 7), "Tuesday, 1 July 2003");
    // The size query may ask for more than the text takes: "Tue, 1 Jul 2003 10:52" has 21
    // characters, 22 with its terminator, against the 25 reported. Callers must not take the
    // query's answer for the exact length.
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetDate(message.handle, nullptr, &size, 0), XAMO_SUCCESS);
    EXPECT_EQ(size, 25); // the need the date formatter reports for this form

    // A missing Date field is a success with an empty text, while a field that cannot be read as a
    // date is a failure.
    Loaded undated("Subject: none\r\n\r\nx");
    EXPECT_EQ(Date(undated.handle, 0), "");
    Loaded bad("Date: sometime soon\r\n\r\nx");
    int32_t code = 0;
    Date(bad.handle, 0, &code);
    EXPECT_EQ(code, XAMO_OPERATION_FAILED);
}

TEST(MessageQueries, SubjectIsUnfoldedAndDecoded) {
    Loaded encoded(kAlternative);
    // The literal is split because a hex escape takes every hex digit that follows: "\x9fe" would
    // swallow the letter e. The blank between the two encoded words is dropped, so the only space
    // before "aus" is the decoded "_".
    EXPECT_EQ(Text(&Xamo_EmailGetSubject, encoded.handle), "Gr\xc3\xbc\xc3\x9f"
                                                           "e aus Bern");
    // Unfolding removes the CR LF and keeps the blank after it, which gives a single space between
    // the words.
    Loaded folded("Subject: one\r\n two\r\n\r\nx");
    EXPECT_EQ(Text(&Xamo_EmailGetSubject, folded.handle), "one two");
}

TEST(MessageQueries, BodyInThePreferredFormat) {
    Loaded message(kAlternative);
    EXPECT_EQ(Body(message.handle, 1), "plain text");
    EXPECT_EQ(Body(message.handle, 2), "<p>html</p>");
    // With formats 4 and 5 the caller's subtype makes the choice: "HTML" finds the second part and
    // "plain" the first.
    EXPECT_EQ(Body(message.handle, 4, "HTML"), "<p>html</p>");
    EXPECT_EQ(Body(message.handle, 5, "plain"), "plain text");
    EXPECT_EQ(Body(message.handle, 3), "<p>html</p>"); // no match: the last part
    // Without a subtype there is nothing to match, so this too falls back to the last part.
    EXPECT_EQ(Body(message.handle, 4, nullptr), "<p>html</p>");
    // The names come back as the header spells them: "HTML" keeps its capitals, and the charset
    // loses its quotes but not its case.
    EXPECT_EQ(Body(message.handle, 3, nullptr, &Xamo_EmailGetBodyFormat), "HTML");
    EXPECT_EQ(Body(message.handle, 1, nullptr, &Xamo_EmailGetBodyFormat), "plain");
    EXPECT_EQ(Body(message.handle, 1, nullptr, &Xamo_EmailGetBodyCharSet), "ISO-8859-1");
    EXPECT_EQ(Body(message.handle, 2, nullptr, &Xamo_EmailGetBodyCharSet), "utf-8");
    // The 16 base64 characters decode to the 11 of "<p>html</p>", so a size of 12 shows that the
    // query measures the decoded body and not the stored one.
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetBody(message.handle, nullptr, &size, 2, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(size, 12); // decoded length plus one

    // Without a Content-Type the MIME defaults apply, plain text in us-ascii. A lone text is
    // returned for each format value tried here, including those that match nothing.
    Loaded bare("Subject: x\r\n\r\nhello");
    for (uint32_t format = 0; format < 7; ++format) {
        EXPECT_EQ(Body(bare.handle, format, nullptr, &Xamo_EmailGetBodyFormat), "plain");
        EXPECT_EQ(Body(bare.handle, format, nullptr, &Xamo_EmailGetBodyCharSet), "us-ascii");
        EXPECT_EQ(Body(bare.handle, format), "hello");
    }
}

TEST(MessageQueries, AttachmentsAreCopiedNamedAndSaved) {
    // The first part is the body and is not counted. The GIF has no disposition and still counts
    // as an attachment. Each backslash of the name is doubled once for the quoted string and once
    // more for C++, so the name itself reads C:\dir\a:b*.bin.
    Loaded message(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"C:\\\\dir\\\\a:b*.bin\"\r\n\r\n"
        "AAEC/w==\r\n--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--b--\r\n");
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetAttachmentsCount(message.handle, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 2);
    XamoMessageHandle* attachment = nullptr;
    EXPECT_EQ(Xamo_EmailGetAttachment(message.handle, &attachment, 2), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetAttachment(message.handle, &attachment, -1), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailGetAttachment(message.handle, &attachment, 0), XAMO_SUCCESS);
    // The colons, backslashes and the star each become an underscore, one for one, so the path
    // turns into a single flat name.
    EXPECT_EQ(Text(&Xamo_EmailGetAttachmentFilename, attachment), "C__dir_a_b_.bin");

    std::string path = TempPath("att");
    EXPECT_EQ(Xamo_EmailSaveAttachment(attachment, path.c_str(), 0), XAMO_SUCCESS);
    std::string saved;
    ASSERT_TRUE(xamo::platform::ReadWholeFile(path.c_str(), saved));
    // The length is given explicitly, because the data begins with a zero octet and would
    // otherwise compare as empty.
    EXPECT_EQ(saved, std::string("\x00\x01\x02\xff", 4));
    // With the last argument 0 an existing file is not replaced and the save fails; with 1 it is
    // overwritten.
    EXPECT_EQ(Xamo_EmailSaveAttachment(attachment, path.c_str(), 0), XAMO_OPERATION_FAILED);
    EXPECT_EQ(Xamo_EmailSaveAttachment(attachment, path.c_str(), 1), XAMO_SUCCESS);
    xamo::platform::RemoveFile(path.c_str());
    Xamo_EmailFreeMessage(&attachment);

    ASSERT_EQ(Xamo_EmailGetAttachment(message.handle, &attachment, 1), XAMO_SUCCESS);
    EXPECT_EQ(Text(&Xamo_EmailGetAttachmentFilename, attachment), ""); // none
    Xamo_EmailFreeMessage(&attachment);
    // The HTML format is asked for, but the only text is plain, so the plain text is returned.
    EXPECT_EQ(Body(message.handle, 2), "text");
}

// An image as the whole content is filed as an attachment. Asking for the body then succeeds with
// an empty text, whose size of 1 is the terminator alone.
TEST(MessageQueries, OnlyAnAttachmentMeansNoBody) {
    Loaded message("Content-Type: image/png\r\n\r\nPNG");
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetAttachmentsCount(message.handle, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Body(message.handle, 1), "");
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetBody(message.handle, nullptr, &size, 1, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(size, 1);
}

TEST(MessageQueries, BodyOfMailWhoseTextSitsInANestedAlternative) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(
        Xamo_EmailLoadMessage(&message, (kData + "thunderbird_mixed_alternative.eml").c_str()),
        XAMO_SUCCESS);
    // The text sits one level below the mixed message, so the search has to enter the alternative.
    // Only the start of each body is compared.
    EXPECT_EQ(Body(message, XAMO_FORMAT_PLAIN).substr(0, 9), "Hi both,\r");
    EXPECT_EQ(Body(message, XAMO_FORMAT_PLAIN, nullptr, &Xamo_EmailGetBodyFormat), "plain");
    EXPECT_EQ(Body(message, XAMO_FORMAT_PLAIN, nullptr, &Xamo_EmailGetBodyCharSet), "utf-8");
    EXPECT_EQ(Body(message, XAMO_FORMAT_HTML).substr(0, 12), "<html><body>");
    EXPECT_EQ(Body(message, 0, nullptr, &Xamo_EmailGetBodyFormat), "html"); // the last one
    // Filing as before: the alternative is attachment 0 and the report attachment 1.
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetAttachmentsCount(message, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 2);
    XamoMessageHandle* attachment = nullptr;
    ASSERT_EQ(Xamo_EmailGetAttachment(message, &attachment, 1), XAMO_SUCCESS);
    EXPECT_EQ(Text(&Xamo_EmailGetAttachmentFilename, attachment), "Q1 report.pdf");
    Xamo_EmailFreeMessage(&attachment);
    Xamo_EmailFreeMessage(&message);
}

// The UTF-8 file name of the only attachment of a message, with the export's result.
std::string Utf8Name(const std::string& disposition, const std::string& type,
                     int32_t* result = nullptr) {
    // A body part comes first, so the part under test is attachment 0. An empty `disposition`
    // leaves that header out entirely, and the name can then only come from the Content-Type.
    Loaded message("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b\r\n"
                   "Content-Type: " +
                   type + "\r\n" +
                   (disposition.empty() ? "" : "Content-Disposition: " + disposition + "\r\n") +
                   "\r\ndata\r\n--b--\r\n");
    XamoMessageHandle* attachment = nullptr;
    EXPECT_EQ(Xamo_EmailGetAttachment(message.handle, &attachment, 0), XAMO_SUCCESS);
    int32_t size = 0;
    // The two calls are compared with each other and not with success, because a name in an
    // unknown character set is returned along with a code of its own.
    int32_t code = Xamo_EmailGetAttachmentFilenameUtf8(attachment, nullptr, &size);
    std::string buffer(static_cast<std::size_t>(size), '#');
    EXPECT_EQ(Xamo_EmailGetAttachmentFilenameUtf8(attachment, &buffer[0], &size), code);
    Xamo_EmailFreeMessage(&attachment);
    if (result != nullptr) {
        *result = code;
    }
    return std::string(buffer.c_str());
}

TEST(MessageQueries, AttachmentFilenameInUtf8) {
    const char* octets = "application/octet-stream";
    // The extended form names the character set, then an optional language between the quotes,
    // then percent-encoded octets.
    EXPECT_EQ(Utf8Name("attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt", octets),
              "\xE6\x97\xA5\xE6\x9C\xAC.txt");
    // A name split into numbered segments is joined in order. The first is encoded and the second
    // is plain; the octet FC of ISO-8859-1 becomes C3 BC in UTF-8.
    EXPECT_EQ(
        Utf8Name("attachment; filename*0*=iso-8859-1'de'Gr%FC; filename*1=\"sse.txt\"", octets),
        "Gr\xC3\xBCsse.txt");
    EXPECT_EQ(Utf8Name("attachment; filename=\"=?ISO-8859-1?Q?K=F6ln.txt?=\"", octets),
              "K\xC3\xB6ln.txt");
    // With no disposition, or one without a filename as in the next case, the name parameter of
    // the Content-Type is used. When both are present the disposition wins.
    EXPECT_EQ(Utf8Name("", "text/csv; name*=Shift_JIS''%93%FA%96%7B.csv"),
              "\xE6\x97\xA5\xE6\x9C\xAC.csv");
    EXPECT_EQ(Utf8Name("inline", "image/png; name=\"=?UTF-8?B?w6kucG5n?=\""), "\xC3\xA9.png");
    EXPECT_EQ(Utf8Name("attachment; filename=disposition.txt", "text/plain; name=type.txt"),
              "disposition.txt");
    EXPECT_EQ(Utf8Name("attachment", octets), "");
    int32_t result = 0;
    // The octets of an unknown character set pass through unconverted, so EF stays as it is and
    // the result code tells the caller that the text is not UTF-8.
    EXPECT_EQ(Utf8Name("attachment; filename*=x-xamo-unknown''na%EFve.txt", octets, &result),
              "na\xEFve.txt");
    EXPECT_EQ(result, XAMO_CHARSET_UNKNOWN);
    EXPECT_EQ(Utf8Name("attachment; filename=plain.txt", octets, &result), "plain.txt");
    EXPECT_EQ(result, XAMO_SUCCESS);
}

TEST(MessageQueries, AttachmentFilenameInUtf8IsASafeFileName) {
    const char* octets = "application/octet-stream";
    // The separators, the colon and the star become underscores while inner dots stay: the name
    // reads ..\..\a/b:c*.txt before the replacement.
    EXPECT_EQ(Utf8Name("attachment; filename=\"..\\\\..\\\\a/b:c*.txt\"", octets),
              ".._.._a_b_c_.txt");
    // Replacement comes after percent-decoding, so the encoded slash and tab are caught too. The
    // trailing dots are removed.
    EXPECT_EQ(Utf8Name("attachment; filename*=UTF-8''%2E%2E%2Fup%09tab.txt...", octets),
              ".._up_tab.txt");
    // Windows reserves CON as a device name even with an extension, so an underscore is put in
    // front.
    EXPECT_EQ(Utf8Name("attachment; filename=CON.txt", octets), "_CON.txt");
    // The three octets are one character, the right-to-left override, which would make the end of
    // the name display in reverse. It is replaced by one underscore.
    EXPECT_EQ(Utf8Name("attachment; filename*=UTF-8''report%E2%80%AEfdp.exe", octets),
              "report_fdp.exe");
    // Dots and blanks at the end are stripped until nothing remains, and the result equals that of
    // a part without a name.
    EXPECT_EQ(Utf8Name("attachment; filename=\". .\"", octets), "");
}

TEST(MessageQueries, AttachmentFilenameInUtf8ChecksInTheDocumentedOrder) {
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetAttachmentFilenameUtf8(nullptr, nullptr, nullptr), XAMO_INVALID_HANDLE);
    Loaded message("Subject: x\r\n\r\nbody");
    // A null size is reported before the wrong kind of handle; with a size given, the next call
    // reports the kind.
    EXPECT_EQ(Xamo_EmailGetAttachmentFilenameUtf8(message.handle, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetAttachmentFilenameUtf8(message.handle, nullptr, &size),
              XAMO_INVALID_HANDLE);
}

TEST(MessageQueries, EncapsulatedMessagesFromTheCorpus) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&message, (kData + "forward_rfc822.eml").c_str()),
              XAMO_SUCCESS);
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetEncapsulatedMessagesCount(message, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 1);
    XamoMessageHandle* inner = nullptr;
    EXPECT_EQ(Xamo_EmailGetEncapsulatedMessage(message, &inner, 1), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailGetEncapsulatedMessage(message, &inner, 0), XAMO_SUCCESS);
    // The outer message is freed before the inner one is read, so the inner handle must own its
    // content.
    Xamo_EmailFreeMessage(&message);
    // The inner handle has the parsed kind, not the entity kind, which is why subject, attachments
    // and body can be asked of it.
    EXPECT_EQ(inner->kind, XAMO_KIND_PARSED);
    EXPECT_EQ(Text(&Xamo_EmailGetSubject, inner), "Holiday photos");
    EXPECT_EQ(Xamo_EmailGetAttachmentsCount(inner, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Body(inner, 1), "Here they are.");
    Xamo_EmailFreeMessage(&inner);
}

// Puts both texts in one string for comparison. A null display name prints as "(null)", which
// tells it from an empty one. The address is used without a test, so it must not be null.
std::string Address(const XamoMailbox* mailbox) {
    return std::string(mailbox->address) + "|" +
           (mailbox->display_name ? mailbox->display_name : "(null)");
}

TEST(AddressQueries, MailboxesAndGroupsOfTheFields) {
    // To holds one mailbox outside a group and two in "Team". Cc holds a group without members and
    // a name with an empty address.
    Loaded message("From: G1: f@x;\r\nTo: Joe <joe@x>, Team: a@y, \"B\" <b@y>;\r\n"
                   "Cc: Empty:;, Name <>\r\n\r\nx");
    int32_t count = -1;
    // The third argument decides whether group members count: without them only Joe, with them
    // Joe, a@y and b@y.
    EXPECT_EQ(Xamo_EmailGetMailboxesCount(message.handle, 4, 0, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Xamo_EmailGetMailboxesCount(message.handle, 4, 1, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Xamo_EmailGetMailboxesCount(message.handle, 1, 1, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0); // From written as a group: groups never count there
    EXPECT_EQ(Xamo_EmailGetMailboxesGroupsCount(message.handle, 1, &count), XAMO_INVALID_PARAMETER);
    for (int32_t field : {0, 7}) {
        EXPECT_EQ(Xamo_EmailGetMailboxesCount(message.handle, field, 1, &count),
                  XAMO_INVALID_PARAMETER);
        EXPECT_EQ(Xamo_EmailGetMailboxesGroupsCount(message.handle, field, &count),
                  XAMO_INVALID_PARAMETER);
    }

    XamoMailbox* mailbox = nullptr;
    // Indexes run through the field in order, members included: Joe is 0, a@y is 1 and b@y is 2.
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 4, 1, 2, &mailbox), XAMO_SUCCESS);
    EXPECT_EQ(Address(mailbox), "b@y|B");
    EXPECT_EQ(Xamo_EmailFreeMailboxes(&mailbox, 1), XAMO_SUCCESS);
    EXPECT_EQ(mailbox, nullptr);
    // The first free set the variable to null, and freeing a null array again succeeds. Only a
    // null pointer to the variable is refused.
    EXPECT_EQ(Xamo_EmailFreeMailboxes(&mailbox, 1), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailFreeMailboxes(nullptr, 1), XAMO_INVALID_PARAMETER);
    // The valid index range follows the same flag as the count: one entry without groups, three
    // with them.
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 4, 0, 1, &mailbox), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 4, 1, 3, &mailbox), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 4, 1, -1, &mailbox), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 0, 1, 0, &mailbox), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 1, 1, 0, &mailbox), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 4, 0, 0, &mailbox), XAMO_SUCCESS);
    EXPECT_EQ(Address(mailbox), "joe@x|Joe");
    Xamo_EmailFreeMailboxes(&mailbox, 1);
    EXPECT_EQ(Xamo_EmailGetMailbox(message.handle, 5, 0, 0, &mailbox), XAMO_SUCCESS);
    EXPECT_EQ(Address(mailbox), "|Name"); // empty address text, never null
    Xamo_EmailFreeMailboxes(&mailbox, 1);

    EXPECT_EQ(Xamo_EmailGetMailboxesGroupsCount(message.handle, 4, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 1);
    char name[16];
    int32_t size = sizeof name;
    EXPECT_EQ(Xamo_EmailGetMailboxesGroupName(message.handle, 4, 0, name, &size), XAMO_SUCCESS);
    EXPECT_STREQ(name, "Team");
    EXPECT_EQ(Xamo_EmailGetMailboxesGroupName(message.handle, 4, 1, name, &size),
              XAMO_INVALID_PARAMETER);
    XamoMailbox* members = nullptr;
    // The members come as one array, freed by one call that is given their count.
    EXPECT_EQ(Xamo_EmailGetMailboxesGroup(message.handle, 4, 0, &members, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Address(&members[0]), "a@y|(null)");
    EXPECT_EQ(Address(&members[1]), "b@y|B");
    EXPECT_EQ(Xamo_EmailFreeMailboxes(&members, static_cast<uint32_t>(count)), XAMO_SUCCESS);

    // A named group without members: the name is there, the member array is not written.
    size = sizeof name;
    EXPECT_EQ(Xamo_EmailGetMailboxesGroupName(message.handle, 5, 0, name, &size), XAMO_SUCCESS);
    EXPECT_STREQ(name, "Empty");
    // A non-null marker shows that the pointer stays unwritten for an empty group, so a caller
    // must go by the count and not by the pointer.
    XamoMailbox* untouched = reinterpret_cast<XamoMailbox*>(0x10);
    EXPECT_EQ(Xamo_EmailGetMailboxesGroup(message.handle, 5, 0, &untouched, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(untouched, reinterpret_cast<XamoMailbox*>(0x10));
}

} // namespace
