// The records of the public header cross the boundary by their layout: callers in other
// languages (Declare statements, interop structs) spell out the same offsets. These are the
// offsets and sizes the header documents, for 32-bit and for 64-bit builds.
#include "xamoemail.h"

#include <cstddef>

namespace xamo {

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "only 32-bit and 64-bit layouts exist");

// The documented value for this build: 32-bit builds use the first, 64-bit builds the second.
constexpr std::size_t ForThisBuild(std::size_t value32, std::size_t value64) {
    return sizeof(void*) == 4 ? value32 : value64;
}

#define XAMO_OFFSET(record, field, offset32, offset64)                                             \
    static_assert(offsetof(record, field) == ForThisBuild(offset32, offset64),                     \
                  #record "." #field " is not at the documented offset")
#define XAMO_SIZE(record, size32, size64)                                                          \
    static_assert(sizeof(record) == ForThisBuild(size32, size64),                                  \
                  #record " is not of the documented size")

XAMO_OFFSET(XamoMessageHandle, object, 0, 0);
XAMO_OFFSET(XamoMessageHandle, kind, 4, 8);
XAMO_OFFSET(XamoMessageHandle, help_value, 8, 16);
XAMO_OFFSET(XamoMessageHandle, help_callback, 12, 24);
XAMO_OFFSET(XamoMessageHandle, help_user_value, 16, 32);
XAMO_SIZE(XamoMessageHandle, 20, 40);

XAMO_OFFSET(XamoMailbox, address, 0, 0);
XAMO_OFFSET(XamoMailbox, display_name, 4, 8);
XAMO_SIZE(XamoMailbox, 8, 16);

XAMO_OFFSET(XamoMimeEntityInfo, text, 0, 0);
XAMO_OFFSET(XamoMimeEntityInfo, format, 4, 8);
XAMO_OFFSET(XamoMimeEntityInfo, subtype, 8, 16);
XAMO_OFFSET(XamoMimeEntityInfo, charset, 12, 24);
XAMO_OFFSET(XamoMimeEntityInfo, encoding, 16, 32);
XAMO_OFFSET(XamoMimeEntityInfo, file_name, 20, 40);
XAMO_OFFSET(XamoMimeEntityInfo, description, 24, 48);
XAMO_SIZE(XamoMimeEntityInfo, 28, 56);

XAMO_OFFSET(XamoPop3SizeEntry, message_number, 0, 0);
XAMO_OFFSET(XamoPop3SizeEntry, size, 4, 4);
XAMO_SIZE(XamoPop3SizeEntry, 8, 8);

XAMO_OFFSET(XamoPop3IdEntry, message_number, 0, 0);
XAMO_OFFSET(XamoPop3IdEntry, unique_id, 4, 4);
XAMO_SIZE(XamoPop3IdEntry, 75, 75);

// Callbacks and the values passed back to them are pointer-sized.
static_assert(sizeof(XamoHelpCallback) == sizeof(void*) && sizeof(uintptr_t) == sizeof(void*),
              "callbacks and user values are pointer-sized");

#undef XAMO_OFFSET
#undef XAMO_SIZE

} // namespace xamo
