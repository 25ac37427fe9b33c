// Handle exports of composed messages: creating one and emptying its lists.
#include "api/api_guard.h"
#include "compose/composed_message.h"
#include "core/message_handle.h"

#include "xamoemail.h"

#include <new>

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAllocateMessage(XamoMessageHandle** message) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ComposedMessage* object = new (std::nothrow) ComposedMessage();
        if (object == nullptr) {
            return api::Code(EmailResult::NoMemory);
        }
        MessageHandle* handle = NewMessageHandle(MessageKind::Composed, object);
        if (handle == nullptr) {
            delete object;
            return api::Code(EmailResult::NoMemory);
        }
        *message = handle;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailClearMessageContents(XamoMessageHandle* message,
                                                                     uint32_t flags) {
    return api::Guarded([&] {
        ComposedMessage* composed = ObjectOf<ComposedMessage>(message, MessageKind::Composed);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        composed->ClearContents(flags);
        return api::Code(EmailResult::Success);
    });
}
