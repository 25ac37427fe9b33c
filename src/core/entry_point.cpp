// The DLL entry point (Windows build only): keeps the module handle on process attach and does
// nothing else at load time.
#include "core/entry_point.h"

#include "core/module_handle.h"

#ifdef _WIN32
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    return xamo::HandleEntryPoint(instance, reason, reserved);
}
#endif

namespace xamo {

int HandleEntryPoint(void* instance, unsigned long reason, void* /*reserved*/) {
    if (reason == kProcessAttach) {
        SetModuleHandle(instance);
    }
    return 1;
}

} // namespace xamo
