/* A program outside the library's tree, built against an installed prefix (through the CMake
   package or through pkg-config): the header's version agrees with the library's, and a message
   handle can be made, filled and freed. Prints what it checked; exits 0 only if all passed. */
#include <xamoemail.h>

#include <stdio.h>

int main(void) {
    int32_t major = -1, minor = -1, patch = -1;
    XamoMessageHandle* message = NULL;
    XamoMailbox author = {"alice@example.com", "Alice"};
    int failed = 0;

    if (Xamo_EmailGetVersion(&major, &minor, &patch) != XAMO_SUCCESS ||
        major != XAMO_VERSION_MAJOR || minor != XAMO_VERSION_MINOR ||
        patch != XAMO_VERSION_PATCH) {
        fprintf(stderr, "FAILED: library version %d.%d.%d, header %d.%d.%d\n", (int)major,
                (int)minor, (int)patch, XAMO_VERSION_MAJOR, XAMO_VERSION_MINOR,
                XAMO_VERSION_PATCH);
        failed++;
    }
    if (Xamo_EmailAllocateMessage(&message) != XAMO_SUCCESS ||
        Xamo_EmailAddAuthor(message, &author) != XAMO_SUCCESS ||
        Xamo_EmailFreeMessage(&message) != XAMO_SUCCESS || message != NULL) {
        fprintf(stderr, "FAILED: allocate, add an author, free\n");
        failed++;
    }
    printf("XamoEmail %d.%d.%d: %d passed, %d failed\n", (int)major, (int)minor, (int)patch,
           2 - failed, failed);
    return failed == 0 ? 0 : 1;
}
