/*
 * Holds one process-wide pointer, which reads as null until set.
 */
#include "core/module_handle.h"

namespace xamo {

namespace {
void* g_module_handle = nullptr;
}

void SetModuleHandle(void* instance) { g_module_handle = instance; }
void* ModuleHandle() { return g_module_handle; }

} // namespace xamo
