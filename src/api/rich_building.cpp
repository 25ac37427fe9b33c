// Exports of the third way of filling a composed message (kind 1): text and HTML bodies, inline
// files, typed attachments and UTF-8 header text. Each checks the handle, then its pointers and
// values, then runs one operation of the message.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "api/return_text.h"
#include "compose/composed_message.h"

#include "xamoemail.h"

using namespace xamo;

namespace {

ComposedMessage* ComposedOf(XamoMessageHandle* message) {
    return ObjectOf<ComposedMessage>(message, MessageKind::Composed);
}

constexpr uint32_t kKnownAttachFlags = XAMO_ATTACH_INLINE;

template <class Operation> int32_t WithComposed(XamoMessageHandle* message, Operation operation) {
    ComposedMessage* composed = ComposedOf(message);
    if (composed == nullptr) {
        return api::Code(EmailResult::InvalidHandle);
    }
    return operation(*composed);
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetTextBody(XamoMessageHandle* message,
                                                            const char* text) {
    return api::Guarded([&] {
        return WithComposed(
            message, [&](ComposedMessage& m) { return api::Outcome(m.SetTextBody(text), m); });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetHtmlBody(XamoMessageHandle* message,
                                                            const char* html) {
    return api::Guarded([&] {
        return WithComposed(
            message, [&](ComposedMessage& m) { return api::Outcome(m.SetHtmlBody(html), m); });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddRelatedFile(XamoMessageHandle* message,
                                                               const char* path,
                                                               const char* content_id,
                                                               const char* content_type) {
    return api::Guarded([&] {
        return WithComposed(message, [&](ComposedMessage& m) {
            return api::Outcome(m.AddRelatedFile(path, content_id, content_type), m);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetRelatedContentId(XamoMessageHandle* message,
                                                                    int32_t index, char* buffer,
                                                                    int32_t* size) {
    return api::Guarded([&] {
        return WithComposed(message, [&](ComposedMessage& m) {
            if (size == nullptr) {
                return api::Code(EmailResult::InvalidParameter);
            }
            const std::string* id = m.RelatedContentId(index);
            if (id == nullptr) {
                return api::Code(EmailResult::InvalidParameter);
            }
            api::ReturnText(std::string_view(*id), buffer, size);
            return api::Code(EmailResult::Success);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachmentFile(XamoMessageHandle* message,
                                                                  const char* path,
                                                                  const char* name,
                                                                  const char* content_type,
                                                                  uint32_t flags) {
    return api::Guarded([&] {
        return WithComposed(message, [&](ComposedMessage& m) {
            if (path == nullptr || (flags & ~kKnownAttachFlags) != 0) {
                return api::Code(EmailResult::InvalidParameter);
            }
            return api::Outcome(
                m.AddAttachmentFile(path, name, content_type, (flags & XAMO_ATTACH_INLINE) != 0),
                m);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachmentData(XamoMessageHandle* message,
                                                                  const void* data, int32_t size,
                                                                  const char* name,
                                                                  const char* content_type,
                                                                  uint32_t flags) {
    return api::Guarded([&] {
        return WithComposed(message, [&](ComposedMessage& m) {
            if (size < 0 || (data == nullptr && size > 0) || (flags & ~kKnownAttachFlags) != 0) {
                return api::Code(EmailResult::InvalidParameter);
            }
            return api::Outcome(m.AddAttachmentData(data, static_cast<std::size_t>(size), name,
                                                    content_type,
                                                    (flags & XAMO_ATTACH_INLINE) != 0),
                                m);
        });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetMessageOptions(XamoMessageHandle* message,
                                                                  uint32_t options) {
    return api::Guarded([&] {
        return WithComposed(message, [&](ComposedMessage& m) {
            if ((options & ~static_cast<uint32_t>(XAMO_MESSAGE_UTF8)) != 0) {
                return api::Code(EmailResult::InvalidParameter);
            }
            m.SetUtf8HeaderText((options & XAMO_MESSAGE_UTF8) != 0);
            return api::Code(EmailResult::Success);
        });
    });
}
