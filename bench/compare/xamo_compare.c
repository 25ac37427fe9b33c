/*
 * xamo_compare - the library's side of bench/compare/compare_peers.py: one task through the
 * public interface, timed as a whole process against a peer doing the same task.
 *
 *   xamo_compare noop                       load the library and exit (the start-up alone)
 *   xamo_compare parse FILE|DIR ...         load each message (a DIR: every file in it, in name
 *                                           order), then decode every leaf part into memory
 *   xamo_compare extract FILE DIR           save every attachment that has a file name
 *   xamo_compare send-file PORT FILE COUNT [pipelining|chunking]
 *                                           send FILE as it stands to 127.0.0.1:PORT, MAIL
 *                                           FROM sender@example.com, COUNT recipients
 *                                           rcptN@example.org (pipelined, or as BDAT chunks,
 *                                           when asked); with
 *                                           XAMO_COMPARE_USER set, AUTH LOGIN first
 *   xamo_compare pop3-save PORT USER OUT NUMBER [NUMBER ...]
 *                                           RETR each NUMBER from 127.0.0.1:PORT into OUT
 *                                           (/dev/null: discarded; any other file: the
 *                                           messages one after another), in one session
 * Passwords come from XAMO_COMPARE_PASSWORD.
 *
 * Prints one summary line; exit status 0, or 1 with the failing call and its code on stderr.
 */
#include "xamoemail.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static int fail(const char* what, int32_t code) {
    fprintf(stderr, "xamo_compare: %s failed with %ld\n", what, (long)code);
    exit(1);
}

#define CALL(what, call)                                                                           \
    do {                                                                                           \
        int32_t code_ = (call);                                                                    \
        if (code_ != XAMO_SUCCESS)                                                                 \
            fail(what, code_);                                                                     \
    } while (0)

static char* body_block;
static int32_t body_capacity;

/* The decoded body of a leaf entity: the size first, then the octets into a buffer of that
   size, as a caller of the interface does. */
static long long decode_leaf(XamoMessageHandle* entity) {
    int32_t size = 0;
    CALL("GetDecodedMimeEntityBody", Xamo_EmailGetDecodedMimeEntityBody(entity, NULL, &size));
    if (size == 0)
        return 0;
    if (size > body_capacity) {
        free(body_block);
        body_block = malloc((size_t)size);
        if (body_block == NULL)
            fail("malloc", -1);
        body_capacity = size;
    }
    int32_t got = size;
    CALL("GetDecodedMimeEntityBody", Xamo_EmailGetDecodedMimeEntityBody(entity, body_block, &got));
    return got;
}

static int is_multipart(XamoMessageHandle* entity) {
    char type[64];
    int32_t size = sizeof type;
    CALL("GetContentType", Xamo_EmailGetContentType(entity, type, &size));
    return size > 0 && size < (int32_t)sizeof type && strcmp(type, "multipart") == 0;
}

/* Every leaf of an entity, nested multiparts entered. */
static void walk(XamoMessageHandle* entity, long long* parts, long long* bytes) {
    int32_t count = 0;
    CALL("GetMimeEntitiesCount", Xamo_EmailGetMimeEntitiesCount(entity, &count));
    if (count == 0 || !is_multipart(entity)) {
        ++*parts;
        *bytes += decode_leaf(entity);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        XamoMessageHandle* part = NULL;
        CALL("GetMimeEntity", Xamo_EmailGetMimeEntity(entity, &part, i));
        walk(part, parts, bytes);
        Xamo_EmailFreeMessage(&part);
    }
}

static void parse_file(const char* path, long long* parts, long long* bytes) {
    XamoMessageHandle* message = NULL;
    CALL("LoadMessage", Xamo_EmailLoadMessage(&message, path));
    int32_t count = 0;
    CALL("GetMimeEntitiesCount", Xamo_EmailGetMimeEntitiesCount(message, &count));
    for (int32_t i = 0; i < count; ++i) {
        XamoMessageHandle* entity = NULL;
        CALL("GetMimeEntity", Xamo_EmailGetMimeEntity(message, &entity, i));
        walk(entity, parts, bytes);
        Xamo_EmailFreeMessage(&entity);
    }
    Xamo_EmailFreeMessage(&message);
}

static int by_name(const void* a, const void* b) {
    return strcmp(*(char* const*)a, *(char* const*)b);
}

/* Every file of a folder, in name order: the names are read first, so that the timed loop is
   the library's loading alone. */
static long long parse_folder(const char* dir, long long* parts, long long* bytes) {
    DIR* folder = opendir(dir);
    if (folder == NULL)
        fail("opendir", -5);
    char** names = NULL;
    size_t count = 0, capacity = 0;
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        if (entry->d_name[0] == '.')
            continue;
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 256;
            names = realloc(names, capacity * sizeof *names);
            if (names == NULL)
                fail("realloc", -1);
        }
        names[count] = malloc(strlen(dir) + strlen(entry->d_name) + 2);
        if (names[count] == NULL)
            fail("malloc", -1);
        sprintf(names[count], "%s/%s", dir, entry->d_name);
        ++count;
    }
    closedir(folder);
    qsort(names, count, sizeof *names, by_name);
    for (size_t i = 0; i < count; ++i) {
        parse_file(names[i], parts, bytes);
        free(names[i]);
    }
    free(names);
    return (long long)count;
}

static int task_parse(char** paths, int count) {
    long long files = 0, parts = 0, bytes = 0;
    for (int i = 0; i < count; ++i) {
        struct stat info;
        if (stat(paths[i], &info) == 0 && S_ISDIR(info.st_mode)) {
            files += parse_folder(paths[i], &parts, &bytes);
        } else {
            parse_file(paths[i], &parts, &bytes);
            ++files;
        }
    }
    printf("files=%lld parts=%lld body_bytes=%lld\n", files, parts, bytes);
    return 0;
}

static int task_extract(const char* path, const char* dir) {
    XamoMessageHandle* message = NULL;
    CALL("LoadMessage", Xamo_EmailLoadMessage(&message, path));
    int32_t count = 0;
    CALL("GetAttachmentsCount", Xamo_EmailGetAttachmentsCount(message, &count));
    int files = 0;
    for (int32_t i = 0; i < count; ++i) {
        XamoMessageHandle* attachment = NULL;
        CALL("GetAttachment", Xamo_EmailGetAttachment(message, &attachment, i));
        char name[512];
        int32_t size = sizeof name;
        CALL("GetAttachmentFilename", Xamo_EmailGetAttachmentFilename(attachment, name, &size));
        if (size > 0 && size < (int32_t)sizeof name) {
            char target[1024];
            snprintf(target, sizeof target, "%s/%s", dir, name);
            CALL("SaveAttachment", Xamo_EmailSaveAttachment(attachment, target, 0));
            ++files;
        }
        Xamo_EmailFreeMessage(&attachment);
    }
    Xamo_EmailFreeMessage(&message);
    printf("files=%d\n", files);
    return 0;
}

static int task_send_file(int port, const char* path, int count, uint32_t options) {
    XamoSession* session = NULL;
    CALL("CreateSmtpSession", Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", port));
    CALL("SmtpConnect", Xamo_EmailSmtpConnect(session));
    const char* user = getenv("XAMO_COMPARE_USER");
    if (user != NULL && *user != '\0') {
        CALL("SmtpSetAuthInfo",
             Xamo_EmailSmtpSetAuthInfo(session, user, getenv("XAMO_COMPARE_PASSWORD")));
        CALL("SmtpLogin", Xamo_EmailSmtpLogin(session, 0));
    }
    CALL("SmtpSetSendOptions", Xamo_EmailSmtpSetSendOptions(session, options));
    char** addresses = calloc((size_t)count, sizeof *addresses);
    if (addresses == NULL)
        fail("calloc", -1);
    for (int i = 0; i < count; ++i) {
        addresses[i] = malloc(40);
        if (addresses[i] == NULL)
            fail("malloc", -1);
        snprintf(addresses[i], 40, "rcpt%d@example.org", i);
    }
    CALL("SmtpSendMessageFile",
         Xamo_EmailSmtpSendMessageFile(session, path, "sender@example.com",
                                       (const char* const*)addresses, count, NULL, 0));
    CALL("SmtpDisconnect", Xamo_EmailSmtpDisconnect(session));
    CALL("DestroySmtpSession", Xamo_EmailDestroySmtpSession(&session));
    for (int i = 0; i < count; ++i)
        free(addresses[i]);
    free(addresses);
    printf("recipients=%d\n", count);
    return 0;
}

/* Appends one file to another. */
static void append(const char* from, const char* to) {
    FILE* in = fopen(from, "rb");
    FILE* out = fopen(to, "ab");
    if (in == NULL || out == NULL)
        fail("fopen", -5);
    char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0)
        if (fwrite(block, 1, got, out) != got)
            fail("fwrite", -30);
    fclose(in);
    if (fclose(out) != 0)
        fail("fclose", -30);
}

static int task_pop3_save(int port, const char* user, const char* out, char** numbers, int count) {
    const char* password = getenv("XAMO_COMPARE_PASSWORD");
    if (password == NULL)
        fail("XAMO_COMPARE_PASSWORD", -14);
    const int discard = strcmp(out, "/dev/null") == 0;
    char part[1024];
    snprintf(part, sizeof part, "%s.part", out);
    if (!discard) {
        FILE* empty = fopen(out, "wb");
        if (empty == NULL)
            fail("fopen", -5);
        fclose(empty);
    }
    XamoSession* session = NULL;
    CALL("CreatePop3Session", Xamo_EmailCreatePop3Session(&session, "127.0.0.1", port));
    CALL("Pop3Connect", Xamo_EmailPop3Connect(session));
    CALL("Pop3Login", Xamo_EmailPop3Login(session, user, password, 0));
    for (int i = 0; i < count; ++i) {
        CALL("Pop3SaveMessage",
             Xamo_EmailPop3SaveMessage(session, atoi(numbers[i]), discard ? out : part,
                                       XAMO_POP3_SAVE_OVERWRITE, NULL, 0));
        if (!discard)
            append(part, out);
    }
    CALL("Pop3Disconnect", Xamo_EmailPop3Disconnect(session));
    CALL("DestroyPop3Session", Xamo_EmailDestroyPop3Session(&session));
    if (!discard)
        remove(part);
    printf("messages=%d\n", count);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "noop") == 0)
        return 0;
    if (argc >= 3 && strcmp(argv[1], "parse") == 0)
        return task_parse(argv + 2, argc - 2);
    if (argc == 4 && strcmp(argv[1], "extract") == 0)
        return task_extract(argv[2], argv[3]);
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "send-file") == 0)
        return task_send_file(atoi(argv[2]), argv[3], atoi(argv[4]),
                              argc < 6                               ? 0
                              : strcmp(argv[5], "pipelining") == 0 ? XAMO_SMTP_PIPELINING
                              : strcmp(argv[5], "chunking") == 0   ? XAMO_SMTP_CHUNKING
                                                                   : 0);
    if (argc >= 6 && strcmp(argv[1], "pop3-save") == 0)
        return task_pop3_save(atoi(argv[2]), argv[3], argv[4], argv + 5, argc - 5);
    fprintf(stderr, "usage: see the head of bench/compare/xamo_compare.c\n");
    return 2;
}
