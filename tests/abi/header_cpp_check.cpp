// The public header compiles as C++ with the library's warnings and declares C linkage.
#include "xamoemail.h"

#include <type_traits>

static_assert(std::is_same<decltype(&Xamo_EmailFreeMessage),
                           int32_t(XAMO_CALL*)(XamoMessageHandle**)>::value,
              "Xamo_EmailFreeMessage takes the address of the caller's handle variable");
static_assert(sizeof(XamoPop3IdEntry) == 75, "unique-ID entries are 75 bytes");

int xamo_header_cpp_check() { return XAMO_SUCCESS; }
