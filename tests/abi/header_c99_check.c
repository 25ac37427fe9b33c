/* Compile-time checks of the public header as plain C99: record layouts that 32-bit and 64-bit
   callers depend on (as a C compiler lays them out) and a few result code and selector values.
   Compiling is the test. */
#include "xamoemail.h"

#define XAMO_CHECK(name, condition) typedef char xamo_check_##name[(condition) ? 1 : -1]

/* Five 32-bit fields in the 32-bit build: object, kind, help value, callback, user value. */
XAMO_CHECK(handle_size, sizeof(void*) != 4 || sizeof(XamoMessageHandle) == 5 * 4);
XAMO_CHECK(handle_kind_offset, offsetof(XamoMessageHandle, kind) == sizeof(void*));
XAMO_CHECK(handle_help_offset,
           sizeof(void*) != 4 || (offsetof(XamoMessageHandle, help_value) == 8 &&
                                  offsetof(XamoMessageHandle, help_callback) == 12 &&
                                  offsetof(XamoMessageHandle, help_user_value) == 16));

XAMO_CHECK(mailbox_layout, sizeof(XamoMailbox) == 2 * sizeof(char*) &&
                               offsetof(XamoMailbox, display_name) == sizeof(char*));
XAMO_CHECK(entity_info_size, sizeof(void*) != 4 || sizeof(XamoMimeEntityInfo) == 7 * 4);

/* Pointer-sized fields 8 bytes apart in 64-bit builds, the 32-bit ones padded to 8. */
XAMO_CHECK(handle_size_64,
           sizeof(void*) != 8 ||
               (sizeof(XamoMessageHandle) == 40 && offsetof(XamoMessageHandle, help_value) == 16 &&
                offsetof(XamoMessageHandle, help_callback) == 24));
XAMO_CHECK(entity_info_size_64,
           sizeof(void*) != 8 ||
               (sizeof(XamoMimeEntityInfo) == 56 && offsetof(XamoMimeEntityInfo, subtype) == 16 &&
                offsetof(XamoMimeEntityInfo, encoding) == 32));

XAMO_CHECK(size_entry_size, sizeof(XamoPop3SizeEntry) == 8);
XAMO_CHECK(id_entry_size, sizeof(XamoPop3IdEntry) == 75);
XAMO_CHECK(id_entry_uid_offset, offsetof(XamoPop3IdEntry, unique_id) == 4);

/* Every argument is 32 bits wide in the 32-bit build. */
XAMO_CHECK(pointer_sized_values, sizeof(uintptr_t) == sizeof(void*));

XAMO_CHECK(success, XAMO_SUCCESS == 1);
XAMO_CHECK(view_closed, XAMO_VIEW_CLOSED == 8);
XAMO_CHECK(invalid_parameter, XAMO_INVALID_PARAMETER == -14);
XAMO_CHECK(aborted, XAMO_ABORTED == -21);
XAMO_CHECK(no_allowed_mechanism, XAMO_NO_ALLOWED_MECHANISM == -25);
XAMO_CHECK(auth_mechanisms, XAMO_AUTH_LOGIN == 1 && XAMO_AUTH_PLAIN == 2 &&
                                XAMO_AUTH_CRAM_MD5 == 4 && XAMO_AUTH_SCRAM_SHA_256 == 8 &&
                                XAMO_AUTH_XOAUTH2 == 16 && XAMO_AUTH_OAUTHBEARER == 32);
XAMO_CHECK(invalid_handle, XAMO_INVALID_HANDLE == -100);
XAMO_CHECK(dialog_error, XAMO_DIALOG_ERROR == -103);
XAMO_CHECK(kinds, XAMO_KIND_COMPOSED == 1 && XAMO_KIND_PARSED == 2 && XAMO_KIND_ENTITY == 3);
XAMO_CHECK(encodings, XAMO_ENCODING_AUTO == 0 && XAMO_ENCODING_QUOTED_PRINTABLE == 3);
XAMO_CHECK(recipients, XAMO_RECIPIENT_TO == 1 && XAMO_RECIPIENT_BCC == 3);
XAMO_CHECK(formats, XAMO_FORMAT_PLAIN == 1 && XAMO_FORMAT_SUBTYPE == 4);
XAMO_CHECK(clear_all, XAMO_CLEAR_ALL == 127);
XAMO_CHECK(fields, XAMO_FIELD_FROM == 1 && XAMO_FIELD_BCC == 6);

/* The declarations have the argument types callers rely on. */
static int32_t XAMO_CALL help_callback(uintptr_t value, int32_t id, uintptr_t user_value) {
    return (int32_t)(value + (uintptr_t)id + user_value);
}

int xamo_header_c99_check(void);
int xamo_header_c99_check(void) {
    int32_t(XAMO_CALL * allocate)(XamoMessageHandle**) = Xamo_EmailAllocateMessage;
    int32_t(XAMO_CALL * free_list)(XamoPop3IdEntry**) = Xamo_EmailPop3FreeMessageIDList;
    XamoHelpCallback help = help_callback;
    return allocate != 0 && free_list != 0 && help != 0;
}
