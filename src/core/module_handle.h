// The module handle of the loaded library, from which the dialogs load their resources. Written
// once when the library is attached to a process.
#pragma once

namespace xamo {

void SetModuleHandle(void* instance);
void* ModuleHandle();

} // namespace xamo
