// Building exports of composed messages (kind 1): each checks the handle first, then its
// pointers, and runs one operation of the message.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "core/body_format.h"

#include "xamoemail.h"

#include <vector>

using namespace xamo;

namespace {

// The kind is part of the lookup, so a handle to a parsed message gives null here and the exports
// answer InvalidHandle.
ComposedMessage* ComposedOf(XamoMessageHandle* message) {
    return ObjectOf<ComposedMessage>(message, MessageKind::Composed);
}

// The library's own copy of a caller's group members. A text that cannot be copied is left
// null, so the member check refuses it.
std::vector<Mailbox> CopyMembers(const XamoMailbox* members, int32_t count) {
    // Expects members to point to at least count records and count to be 1 or more; both group
    // exports test for null and for a count below 1 before they call.
    std::vector<Mailbox> copy;
    // Reserving up front avoids regrowing while the records are copied. A negative count would
    // become an enormous size in this cast and make reserve throw. An exception here, such as a
    // failed allocation, ends as NoMemory in the caller's Guarded.
    copy.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        copy.emplace_back(members[i].address, members[i].display_name);
    }
    return copy;
}

// Runs a mailbox operation after the handle and record checks.
template <class Operation>
int32_t WithMailbox(XamoMessageHandle* message, const XamoMailbox* mailbox, Operation operation) {
    // Shared path of the four single-mailbox exports. The operation receives the message, the
    // address and the display name; whatever else it needs, the lambda has to capture. It has no
    // exception handling of its own, so call it inside Guarded.
    ComposedMessage* composed = ComposedOf(message);
    if (composed == nullptr) {
        return api::Code(EmailResult::InvalidHandle);
    }
    // Only the record itself is tested. Its address and display name may still be null here and
    // are passed on for the operation to judge.
    if (mailbox == nullptr) {
        return api::Code(EmailResult::InvalidParameter);
    }
    // The operation runs while the arguments are evaluated, and Outcome reads the message's last
    // error afterwards, only if the operation returned false. The code therefore belongs to this
    // operation, provided the operation sets it whenever it fails.
    return api::Outcome(operation(*composed, mailbox->address, mailbox->display_name), *composed);
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddAuthor(XamoMessageHandle* message,
                                                          const XamoMailbox* mailbox) {
    // Guarded is the outer layer so that an exception from the checks or from the operation
    // becomes a result code and does not leave the C interface.
    return api::Guarded([&] {
        return WithMailbox(message, mailbox, [](ComposedMessage& m, const char* a, const char* n) {
            return m.AddAuthor(a, n);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSender(XamoMessageHandle* message,
                                                          const XamoMailbox* mailbox) {
    // Same path as the author export; only the member called differs, so the order of checks and
    // the error codes match.
    return api::Guarded([&] {
        return WithMailbox(message, mailbox, [](ComposedMessage& m, const char* a, const char* n) {
            return m.SetSender(a, n);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddReplyTo(XamoMessageHandle* message,
                                                           const XamoMailbox* mailbox) {
    return api::Guarded([&] {
        return WithMailbox(message, mailbox, [](ComposedMessage& m, const char* a, const char* n) {
            return m.AddReplyTo(a, n);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddRecipient(XamoMessageHandle* message,
                                                             const XamoMailbox* mailbox,
                                                             int32_t kind) {
    return api::Guarded([&] {
        // The kind is captured because the operation's signature has no place for it. It is not
        // range-checked here; a value that AddRecipient refuses comes back as the message's last
        // error.
        return WithMailbox(message, mailbox,
                           [kind](ComposedMessage& m, const char* a, const char* n) {
                               return m.AddRecipient(a, n, kind);
                           });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddReplyToGroup(XamoMessageHandle* message,
                                                                const char* name,
                                                                const XamoMailbox* members,
                                                                int32_t count,
                                                                int32_t list_members) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // An empty group cannot be added through this export: a count of 0 is refused like a
        // negative one. The test also protects the size cast in CopyMembers.
        if (name == nullptr || members == nullptr || count < 1) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // The copy is a named local so that the pointer from data() stays valid during the call.
        // It is destroyed on return, so AddReplyToGroup must not keep that pointer.
        std::vector<Mailbox> copy = CopyMembers(members, count);
        return api::Outcome(composed->AddReplyToGroup(name, copy.data(), count, list_members),
                            *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddRecipientsGroup(XamoMessageHandle* message,
                                                                   const char* name,
                                                                   const XamoMailbox* members,
                                                                   int32_t count, int32_t kind,
                                                                   int32_t list_members) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Kind and list_members are not tested here; they reach AddRecipientsGroup unchanged, and
        // its refusal is reported through the last error.
        if (name == nullptr || members == nullptr || count < 1) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Made after the argument checks, so a bad call costs no allocation, and before the
        // message is touched, so a failed copy leaves the message as it was.
        std::vector<Mailbox> copy = CopyMembers(members, count);
        return api::Outcome(
            composed->AddRecipientsGroup(name, copy.data(), count, kind, list_members), *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSubject(XamoMessageHandle* message,
                                                           const char* subject) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // The subject is passed on without a null test, so SetSubject decides what null means.
        return api::Outcome(composed->SetSubject(subject), *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddHeader(XamoMessageHandle* message,
                                                          const char* name, const char* value) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Name and value are not examined here either; only the handle is checked before AddHeader
        // takes over.
        return api::Outcome(composed->AddHeader(name, value), *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetBody(XamoMessageHandle* message,
                                                        const char* text, int32_t format,
                                                        const char* subtype, const char* charset,
                                                        uint32_t encoding) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // An encoding outside the range from 7bit to quoted-printable falls back to automatic
        // choice and is not an error. The comparison is made on the unsigned value, and the cast
        // to signed happens only once the value is known to be in range.
        int32_t chosen =
            encoding >= XAMO_ENCODING_7BIT && encoding <= XAMO_ENCODING_QUOTED_PRINTABLE
                ? static_cast<int32_t>(encoding)
                : XAMO_ENCODING_AUTO;
        // Format and subtype are merged into a single text subtype before the message sees them,
        // so SetBody never receives the format number.
        return api::Outcome(
            composed->SetBody(text, TextSubtypeOfFormat(format, subtype), charset, chosen),
            *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachment(XamoMessageHandle* message,
                                                              const char* path, int32_t encoding,
                                                              const char* file_name,
                                                              const char* description) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Only quoted-printable is kept; every other value, automatic and 7bit included, becomes
        // Base64. This differs from the body export, where an unknown value means automatic.
        int32_t chosen = encoding == XAMO_ENCODING_QUOTED_PRINTABLE ? XAMO_ENCODING_QUOTED_PRINTABLE
                                                                    : XAMO_ENCODING_BASE64;
        return api::Outcome(composed->AddAttachment(path, chosen, file_name, description),
                            *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddMimeEntity(XamoMessageHandle* message,
                                                              const XamoMimeEntityInfo* info,
                                                              int32_t alternative) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Must precede the call below, which reads the fields of info while building its
        // arguments.
        if (info == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Unlike the body and attachment exports, this one does not replace an unsuitable
        // encoding: the value goes to AddMimeEntity as given. The text fields are likewise passed
        // without null tests.
        return api::Outcome(
            composed->AddMimeEntity(info->text, TextSubtypeOfFormat(info->format, info->subtype),
                                    info->charset, info->encoding, info->file_name,
                                    info->description, alternative),
            *composed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddMimeEntityHeader(XamoMessageHandle* message,
                                                                    int32_t index, const char* name,
                                                                    const char* value) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // The index is not checked here, negative values included; AddMimeEntityHeader has to
        // refuse one that names no entity.
        return api::Outcome(composed->AddMimeEntityHeader(index, name, value), *composed);
    });
}

// Needs two handles of different kinds: the composed message that receives and the parsed message
// that is enclosed. The last parameter is unnamed and has no effect on the result.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddEncapsulatedMessage(XamoMessageHandle* message,
                                                                       XamoMessageHandle* parsed,
                                                                       int32_t /*reserved*/) {
    return api::Guarded([&] {
        ComposedMessage* composed = ComposedOf(message);
        const ParsedMessage* source = ObjectOf<ParsedMessage>(parsed, MessageKind::Parsed);
        // Both handles are looked up before either is judged, and one result covers both, so the
        // caller cannot tell which was wrong.
        if (composed == nullptr || source == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // The parsed message is passed by const reference and its handle is not released here, so
        // it stays with the caller. A failure is read from the composed message, the one being
        // changed.
        return api::Outcome(composed->AddEncapsulatedMessage(*source), *composed);
    });
}
