/* Loads the built library the way a host program does (LoadLibrary/GetProcAddress on Windows,
   dlopen/dlsym elsewhere), resolves every export named in the .def file by its undecorated name,
   and exercises the handle functions through the resolved pointers.
   Usage: abi_host LIBRARY DEF-FILE */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Library;
static Library open_library(const char* path) { return LoadLibraryA(path); }
static void* find_symbol(Library lib, const char* name) {
    /* The step through intptr_t avoids a direct cast from a function pointer to an object pointer,
       which compilers may warn about. */
    return (void*)(intptr_t)GetProcAddress(lib, name);
}
#else
#include <dlfcn.h>
typedef void* Library;
/* RTLD_NOW binds every symbol at load time, so an unresolved dependency fails here and not at some
   later call. */
static Library open_library(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* find_symbol(Library lib, const char* name) { return dlsym(lib, name); }
#endif

static int failures = 0;
static int checks = 0;

/* Takes long so that result codes, kinds and 0/1 flags share one helper. A mismatch is counted and
   printed, and the run goes on. */
static void expect_eq(const char* what, long expected, long actual) {
    ++checks;
    if (expected != actual) {
        ++failures;
        fprintf(stderr, "FAILED: %s: expected %ld, got %ld\n", what, expected, actual);
    }
}

/* XAMO_CALL has to match the library's calling convention; on 32-bit x86 a mismatch would
   unbalance the stack. */
typedef int32_t(XAMO_CALL* FreeMessageFn)(XamoMessageHandle**);
typedef int32_t(XAMO_CALL* AllocateMessageFn)(XamoMessageHandle**);

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: abi_host LIBRARY DEF-FILE\n");
        return 2;
    }
    Library lib = open_library(argv[1]);
    if (!lib) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    FILE* def = fopen(argv[2], "r");
    if (!def) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    char line[512];
    int in_exports = 0;
    int resolved = 0;
    while (fgets(line, sizeof line, def)) {
        char name[256];
        /* Reads only the first word, so anything after an export's name is ignored. The width 255
           leaves room for the terminator in name. Blank lines and lines starting with a semicolon
           are skipped. */
        if (sscanf(line, " %255s", name) != 1 || name[0] == ';') {
            continue;
        }
        if (strcmp(name, "EXPORTS") == 0) {
            in_exports = 1;
            continue;
        }
        /* Statements ahead of EXPORTS are not names to look up. */
        if (!in_exports) {
            continue;
        }
        ++checks;
        if (find_symbol(lib, name) == NULL) {
            ++failures;
            fprintf(stderr, "FAILED: export %s not found\n", name);
        } else {
            ++resolved;
        }
    }
    fclose(def);
    printf("resolved %d exports by their undecorated names\n", resolved);

    FreeMessageFn free_message = (FreeMessageFn)(intptr_t)find_symbol(lib, "Xamo_EmailFreeMessage");
    if (free_message) {
        /* A null variable address and a null handle inside a valid variable are different errors,
           so both are tried. */
        XamoMessageHandle* handle = NULL;
        expect_eq("free with a null variable", XAMO_INVALID_PARAMETER, free_message(NULL));
        expect_eq("free of a null handle", XAMO_INVALID_HANDLE, free_message(&handle));
        AllocateMessageFn allocate =
            (AllocateMessageFn)(intptr_t)find_symbol(lib, "Xamo_EmailAllocateMessage");
        if (allocate) {
            expect_eq("allocate", XAMO_SUCCESS, allocate(&handle));
            /* If allocation failed, 0 stands in for the kind and the check fails without reading
               through a null pointer. */
            expect_eq("allocated kind", XAMO_KIND_COMPOSED, handle ? handle->kind : 0);
            expect_eq("first free", XAMO_SUCCESS, free_message(&handle));
            expect_eq("variable cleared", 0, handle != NULL);
            /* The first free set the variable to null, so this call sees a null handle, not a
               dangling one. */
            expect_eq("second free", XAMO_INVALID_HANDLE, free_message(&handle));
        }
    }
    printf("%d passed, %d failed\n", checks - failures, failures);
    /* Exit code 1 also covers a library or .def file that could not be opened; 2 means wrong
       arguments. */
    return failures == 0 ? 0 : 1;
}
