// The library's version export: the version of the header the library was built with.
#include "api/api_guard.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetVersion(int32_t* major, int32_t* minor,
                                                           int32_t* patch) {
    if (major == nullptr || minor == nullptr || patch == nullptr) {
        return api::Code(EmailResult::InvalidParameter);
    }
    *major = XAMO_VERSION_MAJOR;
    *minor = XAMO_VERSION_MINOR;
    *patch = XAMO_VERSION_PATCH;
    return api::Code(EmailResult::Success);
}
