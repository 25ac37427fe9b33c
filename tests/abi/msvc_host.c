/* A host program as the Microsoft toolchain builds it: compiled by clang in its MSVC-target mode
   and linked by lld-link against XamoEmail.lib, with no C runtime at all (the few kernel32
   calls are declared here). Calls go through the declarations of the public header, so on x86
   they reach the undecorated exports through the stdcall-decorated symbols of the library.
   Prints what it checked and exits with 0 only when every check passed. */
#include "xamoemail.h"

#define STD_OUTPUT_HANDLE ((unsigned long)-11)
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static int checks;
static int failures;

static void write_text(const char* text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') {
        ++length;
    }
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void write_number(long value) {
    char digits[24];
    int at = (int)sizeof digits - 1;
    int negative = value < 0;
    unsigned long magnitude = negative ? 0ul - (unsigned long)value : (unsigned long)value;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        digits[--at] = '-';
    }
    write_text(digits + at);
}

static void expect_eq(const char* what, long expected, long actual) {
    ++checks;
    if (expected != actual) {
        ++failures;
        write_text("FAILED: ");
        write_text(what);
        write_text(": expected ");
        write_number(expected);
        write_text(", got ");
        write_number(actual);
        write_text("\n");
    }
}

static void run(void) {
    XamoMessageHandle* message = 0;
    XamoMailbox author;
    char subject[] = "Linked by lld-link";
    author.address = "alice@example.com";
    author.display_name = "Alice";

    expect_eq("free with a null variable", XAMO_INVALID_PARAMETER, Xamo_EmailFreeMessage(0));
    expect_eq("allocate", XAMO_SUCCESS, Xamo_EmailAllocateMessage(&message));
    expect_eq("allocated kind", XAMO_KIND_COMPOSED, message ? message->kind : 0);
    expect_eq("add an author", XAMO_SUCCESS, Xamo_EmailAddAuthor(message, &author));
    author.address = "no-at-sign";
    expect_eq("add an invalid author", XAMO_INVALID_ADDRESS, Xamo_EmailAddAuthor(message, &author));
    expect_eq("set the subject", XAMO_SUCCESS, Xamo_EmailSetSubject(message, subject));
    expect_eq("first free", XAMO_SUCCESS, Xamo_EmailFreeMessage(&message));
    expect_eq("variable cleared", 0, message != 0);
    expect_eq("second free", XAMO_INVALID_HANDLE, Xamo_EmailFreeMessage(&message));
}

#if defined(_WIN64)
void start(void) {
#else
void __stdcall start(void) {
#endif
    run();
    write_number(checks - failures);
    write_text(" passed, ");
    write_number(failures);
    write_text(" failed\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
