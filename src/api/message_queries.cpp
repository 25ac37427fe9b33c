// Message query exports: date, subject, body, attachments and
// encapsulated-message count of a parsed message (kind 2), and the file name
// and saving of an attachment entity (kind 3).
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "api/message_texts.h"
#include "api/reading_checks.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <memory>

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDate(XamoMessageHandle* message, char* buffer,
                                                        int32_t* size, uint32_t flags) {
    // ReturnDate reads and writes *size without a null test of its own, so the test is made here
    // and travels with the call as the second argument. The other text queries do the same.
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        return api::ReturnDate(parsed, flags, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetSubject(XamoMessageHandle* message, char* buffer,
                                                           int32_t* size) {
    // Unlike the body queries below, the subject query passes on the code its helper returns, so a
    // failed decode reaches the caller as an error.
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        return api::ReturnSubject(parsed, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetBody(XamoMessageHandle* message, char* buffer,
                                                        int32_t* size, uint32_t format,
                                                        const char* subtype) {
    // ReturnBody returns nothing, so Success is reported even when there is no matching part or
    // the text cannot be decoded. Callers have to learn that from what is left in *size and the
    // buffer.
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        api::ReturnBody(parsed, format, subtype, buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyFormat(XamoMessageHandle* message,
                                                              char* buffer, int32_t* size,
                                                              uint32_t format,
                                                              const char* subtype) {
    // Takes the same format and subtype selection as Xamo_EmailGetBody, so equal arguments
    // describe the part whose text that call returns.
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        api::ReturnBodyFormat(parsed, format, subtype, buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyCharSet(XamoMessageHandle* message,
                                                               char* buffer, int32_t* size,
                                                               uint32_t format,
                                                               const char* subtype) {
    // As with the body text, a missing part or a failure shows up as the absent text and not in
    // the result code.
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        api::ReturnBodyCharSet(parsed, format, subtype, buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentsCount(XamoMessageHandle* message,
                                                                    int32_t* count) {
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        *count = parsed.AttachmentCount();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachment(XamoMessageHandle* message,
                                                              XamoMessageHandle** attachment,
                                                              int32_t index) {
    // The new handle refers to a copy of the attachment, held by a unique_ptr until it is handed
    // out, so an early return or an exception releases it.
    return api::WithMessage(message, attachment != nullptr, [&](ParsedMessage& parsed) {
        std::unique_ptr<MimeEntity> copy;
        if (!parsed.CopyAttachment(index, copy)) {
            // On this path *attachment is not written here; the reason for the failure is taken
            // from the parsed message.
            return api::Code(parsed.LastError());
        }
        // Ownership moves into HandOut along with the kind. Entity must match the MimeEntity being
        // passed, because the kind later decides how the object is cast and deleted.
        return api::HandOut(std::move(copy), MessageKind::Entity, attachment);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentFilename(XamoMessageHandle* attachment,
                                                                      char* buffer, int32_t* size) {
    // Works on an attachment handle, not on the message it came from. The helper swallows failures
    // and returns nothing, hence the fixed Success.
    return api::WithEntity(attachment, size != nullptr, [&](MimeEntity& entity) {
        api::ReturnAttachmentFilename(entity, buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSaveAttachment(XamoMessageHandle* attachment,
                                                               const char* path, uint32_t flags) {
    return api::WithEntity(attachment, path != nullptr, [&](MimeEntity& entity) {
        // Only the XAMO_SAVE_OVERWRITE bit is looked at; with flags 0 the save is asked not to
        // overwrite, and other bits have no effect.
        return api::Outcome(entity.SaveBodyToFile(path, (flags & XAMO_SAVE_OVERWRITE) != 0),
                            entity);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailGetEncapsulatedMessagesCount(XamoMessageHandle* message, int32_t* count) {
    // The pointer test is needed because the lambda writes *count directly.
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        *count = parsed.EncapsulatedCount();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailGetAttachmentFilenameUtf8(XamoMessageHandle* attachment, char* buffer, int32_t* size) {
    // Here the helper's own code is returned, since CharsetUnknown can accompany a file name that
    // was delivered. A caller should not treat that code as meaning there is no text.
    return api::WithEntity(attachment, size != nullptr, [&](MimeEntity& entity) {
        return api::ReturnAttachmentFilenameUtf8(entity, buffer, size);
    });
}
