// Handle exports of composed messages: creating one and emptying its lists.
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "compose/composed_message.h"

#include "xamoemail.h"

#include <memory>
#include <new>

using namespace xamo;

// Creates an empty composed message for the caller and clears its contents on request. The object
// is built first and then wrapped in a handle, which takes over its ownership.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailAllocateMessage(XamoMessageHandle** message) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // With nothrow, a failed allocation gives null and so NoMemory; the unique_ptr frees the
        // object if HandOut fails.
        std::unique_ptr<ComposedMessage> object(new (std::nothrow) ComposedMessage());
        if (object == nullptr) {
            return api::Code(EmailResult::NoMemory);
        }
        return api::HandOut(std::move(object), MessageKind::Composed, message);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailClearMessageContents(XamoMessageHandle* message,
                                                                     uint32_t flags) {
    return api::Guarded([&] {
        // Null for a null handle or one of another kind, so parsed messages cannot be cleared.
        ComposedMessage* composed = ObjectOf<ComposedMessage>(message, MessageKind::Composed);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        composed->ClearContents(flags);
        return api::Code(EmailResult::Success);
    });
}
