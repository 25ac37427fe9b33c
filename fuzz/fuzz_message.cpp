// Loads arbitrary octets as a received message and runs every reading query on it through the
// exported functions: the message itself, every entity and part handed out (two levels deep),
// every attachment and every encapsulated message (parsed afresh, three levels deep), and the
// message written back as text and parsed again. Nothing may crash or read out of bounds, and
// the filing must stay consistent.
#include "api/message_handle.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace xamo;

namespace {

// Drives the exported C functions over one parsed message and aborts the process at the first
// broken expectation, which the fuzzer then reports with its input. Control runs from the entry
// point into ReadMessage, which checks the filing, queries fields, dates, bodies and addresses,
// then hands entities and attachments to ReadEntity and calls itself for encapsulated messages.
// Each handle or record taken is freed before the next is requested. Depth counters and index caps
// bound the work a deeply nested or crowded input can cause.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

using Getter = int32_t(XAMO_CALL*)(XamoMessageHandle*, char*, int32_t*);

// Asks for a text's size, then fetches it; the second answer must fit what the first promised.
void ReadText(Getter get, XamoMessageHandle* handle) {
    int32_t size = 0;
    Check(get(handle, nullptr, &size) == XAMO_SUCCESS);
    // With a null buffer the size reported is length + 1, so even an absent text gives 1 and the
    // vector below is never empty.
    Check(size >= 1);
    std::vector<char> buffer(static_cast<std::size_t>(size));
    int32_t capacity = size;
    Check(get(handle, buffer.data(), &capacity) == XAMO_SUCCESS);
    // The second call reports the length without the NUL: "text" gives 5 first, then 4.
    Check(capacity < size);
    // One octet holds only the empty text; anything longer must still succeed, writing nothing and
    // reporting the size needed.
    int32_t tiny = 1;
    char one = 'x';
    Check(get(handle, &one, &tiny) == XAMO_SUCCESS);
}

void ReadEntityFields(XamoMessageHandle* handle) {
    int32_t count = 0;
    Check(Xamo_EmailGetHeadersCount(handle, &count) == XAMO_SUCCESS);
    char name[64], value[256];
    // The loop runs one index past the last name on purpose: that index must also succeed, giving
    // two empty texts.
    for (int32_t i = 0; i <= count && i < 64; ++i) {
        int32_t name_size = sizeof name, value_size = sizeof value;
        Check(Xamo_EmailGetHeaderByIndex(handle, i, name, &name_size, value, &value_size, 0) ==
              XAMO_SUCCESS);
    }
    int32_t size = sizeof value;
    Xamo_EmailGetHeaderByName(handle, "content-type", value, &size, 0);
    ReadText(&Xamo_EmailGetContentType, handle);
    ReadText(&Xamo_EmailGetContentSubtype, handle);
    ReadText(&Xamo_EmailGetDescription, handle);
    ReadText(&Xamo_EmailGetEncoding, handle);
    ReadText(&Xamo_EmailGetDispositionType, handle);
    ReadText(&Xamo_EmailGetContentID, handle);
    // Size is both capacity and result, so it must be reset before each call or the previous
    // length would pass as the capacity.
    size = sizeof value;
    Xamo_EmailGetContentParameter(handle, "boundary", value, &size);
    size = sizeof value;
    Xamo_EmailGetDispositionParameter(handle, "filename", value, &size);
}

void ReadEntity(XamoMessageHandle* entity, int depth) {
    ReadEntityFields(entity);
    ReadText(&Xamo_EmailGetRawMimeEntityBody, entity);
    ReadText(&Xamo_EmailGetAttachmentFilename, entity);
    {
        char name[512];
        int32_t name_size = sizeof name;
        const int32_t rc = Xamo_EmailGetAttachmentFilenameUtf8(entity, name, &name_size);
        // An unknown charset counts as a success here: the name is still delivered, with its
        // octets kept.
        Check(rc == XAMO_SUCCESS || rc == XAMO_CHARSET_UNKNOWN);
    }
    int32_t size = 0;
    Check(Xamo_EmailGetDecodedMimeEntityBody(entity, nullptr, &size) == XAMO_SUCCESS);
    // The extra octet keeps data() usable when the body decodes to nothing; the capacity passed
    // stays the exact count.
    std::vector<char> octets(static_cast<std::size_t>(size) + 1);
    int32_t capacity = size;
    Check(Xamo_EmailGetDecodedMimeEntityBody(entity, octets.data(), &capacity) == XAMO_SUCCESS);
    // Decoded octets carry no NUL, so both calls must report the same count, unlike the texts in
    // ReadText.
    Check(capacity == size);
    int32_t parts = 0;
    Check(Xamo_EmailGetMimeEntitiesCount(entity, &parts) == XAMO_SUCCESS);
    XamoMessageHandle* part = nullptr;
    // The part count is the first index out of range, so it must be refused.
    Check(Xamo_EmailGetMimeEntity(entity, &part, parts) == XAMO_INVALID_PARAMETER);
    // An entity entered at depth 0 has its parts read at depth 1 and their parts at depth 2, where
    // the descent stops.
    for (int32_t i = 0; i < parts && i < 16 && depth < 2; ++i) {
        Check(Xamo_EmailGetMimeEntity(entity, &part, i) == XAMO_SUCCESS);
        ReadEntity(part, depth + 1);
        Check(Xamo_EmailFreeMessage(&part) == XAMO_SUCCESS);
    }
}

void ReadAddresses(XamoMessageHandle* message) {
    // Selectors 0 and 7 lie just outside the valid range 1 to 6 and must be refused.
    for (int32_t field = 0; field <= 7; ++field) {
        for (int32_t groups = 0; groups <= 1; ++groups) {
            int32_t count = 0;
            int32_t rc = Xamo_EmailGetMailboxesCount(message, field, groups, &count);
            Check(rc == ((field >= 1 && field <= 6) ? XAMO_SUCCESS : XAMO_INVALID_PARAMETER));
            // Index count is tried as well, to see the first position past the end refused, unless
            // the cap of 32 stops the loop earlier.
            for (int32_t i = 0; i <= count && i < 32; ++i) {
                XamoMailbox* mailbox = nullptr;
                rc = Xamo_EmailGetMailbox(message, field, groups, i, &mailbox);
                Check(rc == (i < count ? XAMO_SUCCESS : XAMO_INVALID_PARAMETER));
                if (mailbox != nullptr) {
                    Check(mailbox->address != nullptr);
                    Check(Xamo_EmailFreeMailboxes(&mailbox, 1) == XAMO_SUCCESS);
                }
            }
        }
        int32_t groups = 0;
        // From, Sender and the two invalid selectors cannot hold groups, so a refusal here is
        // expected.
        if (Xamo_EmailGetMailboxesGroupsCount(message, field, &groups) != XAMO_SUCCESS) {
            continue;
        }
        for (int32_t g = 0; g < groups && g < 16; ++g) {
            char name[64];
            int32_t size = sizeof name;
            Check(Xamo_EmailGetMailboxesGroupName(message, field, g, name, &size) == XAMO_SUCCESS);
            // An empty group leaves this variable unwritten, so it must start as null for the free
            // call below to accept it.
            XamoMailbox* members = nullptr;
            int32_t count = 0;
            Check(Xamo_EmailGetMailboxesGroup(message, field, g, &members, &count) == XAMO_SUCCESS);
            Check(Xamo_EmailFreeMailboxes(&members, static_cast<uint32_t>(count)) == XAMO_SUCCESS);
        }
    }
}

// Requires the three lists together to hold every entity index exactly once: with three entities,
// lists {0}, {2} and {1} pass.
void CheckFiling(const ParsedMessage& message) {
    std::vector<int> seen(static_cast<std::size_t>(message.EntityCount()), 0);
    for (const std::vector<std::int32_t>* list :
         {&message.BodyParts(), &message.Attachments(), &message.Encapsulated()}) {
        for (std::size_t k = 0; k < list->size(); ++k) {
            std::int32_t index = (*list)[k];
            // Must come before the index is used to count in seen, which has one slot per entity.
            Check(index >= 0 && index < message.EntityCount());
            // Strictly ascending order also rules out a duplicate within one list.
            Check(k == 0 || (*list)[k - 1] < index);
            ++seen[static_cast<std::size_t>(index)];
        }
    }
    for (int count : seen) {
        // A count of 0 means an entity was left unfiled, 2 that it sits in two lists.
        Check(count == 1);
    }
}

void ReadMessage(XamoMessageHandle* message, int depth) {
    // The cast holds only for handles of the parsed kind, which is what the entry point and the
    // encapsulated-message query supply.
    CheckFiling(*static_cast<ParsedMessage*>(message->object));
    ReadEntityFields(message);
    char date[64];
    // The combinations are none, date only, date only with full names (1+2+4), seconds with zone
    // (8+16), and all bits.
    for (uint32_t flags : {0u, 1u, 7u, 24u, 31u}) {
        int32_t size = sizeof date;
        int32_t rc = Xamo_EmailGetDate(message, date, &size, flags);
        // Arbitrary input may hold a Date field that cannot be read, so that failure is
        // legitimate.
        Check(rc == XAMO_SUCCESS || rc == XAMO_OPERATION_FAILED);
        size = 0;
        Xamo_EmailGetDate(message, nullptr, &size, flags);
    }
    ReadText(&Xamo_EmailGetSubject, message);
    // Covers the four named formats, 5 as another spelling of 4, and 0 and 6, which state no
    // preference.
    for (uint32_t format = 0; format <= 6; ++format) {
        for (const char* subtype : {static_cast<const char*>(nullptr), "HTML"}) {
            int32_t size = 0;
            Check(Xamo_EmailGetBody(message, nullptr, &size, format, subtype) == XAMO_SUCCESS);
            // Size can be -1 when decoding runs out of memory, which would otherwise become a huge
            // allocation.
            std::vector<char> body(size > 0 ? static_cast<std::size_t>(size) : 1);
            Check(Xamo_EmailGetBody(message, body.data(), &size, format, subtype) == XAMO_SUCCESS);
            char small[32];
            size = sizeof small;
            Check(Xamo_EmailGetBodyFormat(message, small, &size, format, subtype) == XAMO_SUCCESS);
            size = sizeof small;
            Check(Xamo_EmailGetBodyCharSet(message, small, &size, format, subtype) == XAMO_SUCCESS);
        }
    }
    ReadAddresses(message);

    int32_t count = 0;
    Check(Xamo_EmailGetMimeEntitiesCount(message, &count) == XAMO_SUCCESS);
    for (int32_t i = 0; i < count && i < 32; ++i) {
        XamoMessageHandle* entity = nullptr;
        Check(Xamo_EmailGetMimeEntity(message, &entity, i) == XAMO_SUCCESS);
        ReadEntity(entity, 0);
        Check(Xamo_EmailFreeMessage(&entity) == XAMO_SUCCESS);
    }
    Check(Xamo_EmailGetAttachmentsCount(message, &count) == XAMO_SUCCESS);
    XamoMessageHandle* attachment = nullptr;
    Check(Xamo_EmailGetAttachment(message, &attachment, count) == XAMO_INVALID_PARAMETER);
    for (int32_t i = 0; i < count && i < 32; ++i) {
        Check(Xamo_EmailGetAttachment(message, &attachment, i) == XAMO_SUCCESS);
        // Starting at depth 1 leaves one level of nested parts to read.
        ReadEntity(attachment, 1);
        Check(Xamo_EmailFreeMessage(&attachment) == XAMO_SUCCESS);
    }
    Check(Xamo_EmailGetEncapsulatedMessagesCount(message, &count) == XAMO_SUCCESS);
    // The outermost message is depth 0, so encapsulated ones are read at depths 1 to 3, at most
    // eight from each.
    for (int32_t i = 0; i < count && i < 8 && depth < 3; ++i) {
        XamoMessageHandle* inner = nullptr;
        Check(Xamo_EmailGetEncapsulatedMessage(message, &inner, i) == XAMO_SUCCESS);
        ReadMessage(inner, depth + 1);
        Check(Xamo_EmailFreeMessage(&inner) == XAMO_SUCCESS);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* parsed = new ParsedMessage();
    // Passing the length keeps NUL octets inside the input instead of ending the text at the first
    // one.
    parsed->SetRawText(std::string(reinterpret_cast<const char*>(data), size));
    parsed->Parse(true);
    // From here the handle owns the parsed object, so it is never deleted directly.
    XamoMessageHandle* message = NewMessageHandle(MessageKind::Parsed, parsed);
    Check(message != nullptr);
    ReadMessage(message, 0);

    // Written back as text and read again, the message files its entities the same way.
    TextBuffer written;
    Check(parsed->WriteAsText(written));
    ParsedMessage again;
    again.SetRawText(std::string(written.View()));
    again.Parse(true);
    CheckFiling(again);

    // Must stay after the last use of parsed, because it frees that object along with the handle.
    Check(Xamo_EmailFreeMessage(&message) == XAMO_SUCCESS);
    return 0;
}
