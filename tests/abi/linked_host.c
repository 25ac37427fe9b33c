/* A host program linked the ordinary way, against the import library (Windows) or the shared
   library (Linux): every call goes through the declarations of the public header. */
#include "xamoemail.h"

#include <stdio.h>

int main(void) {
    XamoMessageHandle* handle = NULL;
    int failed = 0;
    if (Xamo_EmailFreeMessage(NULL) != XAMO_INVALID_PARAMETER) {
        failed++;
    }
    if (Xamo_EmailFreeMessage(&handle) != XAMO_INVALID_HANDLE) {
        failed++;
    }
    if (Xamo_EmailAllocateMessage(&handle) != XAMO_SUCCESS ||
        Xamo_EmailFreeMessage(&handle) != XAMO_SUCCESS || handle != NULL ||
        Xamo_EmailFreeMessage(&handle) != XAMO_INVALID_HANDLE) {
        failed++;
    }
    printf("%d passed, %d failed\n", 3 - failed, failed);
    return failed == 0 ? 0 : 1;
}
