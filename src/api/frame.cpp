// Frame and handle exports.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "api/session_life.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMessage(XamoMessageHandle** handle) {
    return api::Guarded([&] {
        if (handle == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (*handle == nullptr || api::IsSessionHandle(*handle)) {
            return api::Code(EmailResult::InvalidHandle); // none, or a session: no record to free
        }
        DestroyMessageHandle(*handle);
        *handle = nullptr;
        return api::Code(EmailResult::Success);
    });
}
