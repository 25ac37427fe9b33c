/* The library under the IMAP task names of the shared mail benchmarks, for timing against
 * curl and Python's imaplib in one run. Uses the public header and the shared library only.
 *
 * usage: imap_bench_tool TASK ARGS
 *   imap-fetch N [N ...]       log in to 127.0.0.1:$BENCH_IMAP_PORT as $BENCH_USER / $BENCH_PASS,
 *                              examine INBOX, fetch each message number's whole text into a
 *                              parsed message (with $BENCH_OUT set, the harness's check run, each
 *                              message is also fetched into a file and its octets written there
 *                              one after another: the parsed message's own saving would rewrite
 *                              multipart preambles)
 *   imap-fetch-file N FILE     the same for one message, streamed into FILE (into $BENCH_OUT
 *                              when that is set); an old FILE is removed first, so that every
 *                              run writes a new file as a program saving a message does (ext4
 *                              flushes a file rewritten over its old contents at close, which
 *                              would time the disk rather than the client)
 *   imap-headers FOLDER        examine FOLDER, fetch every header block in one command, read
 *                              From, To and Cc as addresses, Subject and Date
 * Defaults: port 11143, bench / benchpass. With BENCH_IMAP_TLS=1 the connection is TLS from the
 * first octet, trusting only the CA certificates in $BENCH_CA_FILE; with BENCH_IMAP_COMPRESS=1
 * the session is compressed (COMPRESS=DEFLATE) after login. Prints one summary line; a
 * failing call ends the task with its name and code on stderr and exit status 1.
 */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Check(int32_t rc, const char* what) {
    if (rc != XAMO_SUCCESS) {
        fprintf(stderr, "imap_bench_tool: %s: %d\n", what, (int)rc);
        exit(1);
    }
    return 0;
}

static const char* Env(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value != NULL && *value != '\0' ? value : fallback;
}

static XamoSession* Open(const char* folder) {
    XamoSession* session = NULL;
    Check(Xamo_EmailCreateImapSession(&session, "127.0.0.1", atoi(Env("BENCH_IMAP_PORT", "11143"))),
          "create");
    Xamo_EmailImapSetTimeout(session, 120);
    if (strcmp(Env("BENCH_IMAP_TLS", "0"), "1") == 0) {
        Check(Xamo_EmailSetSessionSecurity(session, XAMO_SECURITY_TLS), "security");
        Check(Xamo_EmailSetSessionTrust(session, Env("BENCH_CA_FILE", ""), XAMO_TRUST_CA_FILE_ONLY),
              "trust");
    }
    Check(Xamo_EmailImapConnect(session), "connect");
    Check(Xamo_EmailImapLogin(session, Env("BENCH_USER", "bench"), Env("BENCH_PASS", "benchpass")),
          "login");
    if (strcmp(Env("BENCH_IMAP_COMPRESS", "0"), "1") == 0) {
        Check(Xamo_EmailImapCompress(session), "compress");
    }
    Check(Xamo_EmailImapSelectFolder(session, folder, XAMO_IMAP_READ_ONLY, NULL), "select");
    return session;
}

/* The UID of message number n (UIDs need not be the numbers). */
static uint32_t UidOf(XamoSession* session, long n) {
    XamoImapMessageInfo* list = NULL;
    int32_t listed = 0;
    uint32_t uid;
    Check(Xamo_EmailImapFetchInfo(session, NULL, 0, &list, &listed), "fetch info");
    if (n < 1 || n > listed) {
        fprintf(stderr, "imap_bench_tool: no message %ld\n", n);
        exit(1);
    }
    uid = list[n - 1].uid;
    Xamo_EmailImapFreeInfo(&list);
    return uid;
}

static int32_t CountAddresses(XamoMessageHandle* message) {
    static const int32_t fields[] = {XAMO_FIELD_FROM, XAMO_FIELD_TO, XAMO_FIELD_CC};
    int32_t total = 0;
    size_t f;
    for (f = 0; f < 3; ++f) {
        int32_t count = 0;
        int32_t i;
        if (Xamo_EmailGetMailboxesCount(message, fields[f], 1, &count) != XAMO_SUCCESS) {
            continue;
        }
        for (i = 0; i < count; ++i) {
            XamoMailbox* mailbox = NULL;
            if (Xamo_EmailGetMailbox(message, fields[f], 1, i, &mailbox) == XAMO_SUCCESS) {
                Xamo_EmailFreeMailboxes(&mailbox, 1);
                ++total;
            }
        }
    }
    return total;
}

/* Appends the message's octets, as the server holds them, to the file `out`. */
static void AppendMessage(XamoSession* session, uint32_t uid, const char* out) {
    char part[4096];
    char block[1 << 16];
    size_t got;
    FILE* from;
    FILE* to;
    snprintf(part, sizeof part, "%s.part", out);
    Check(Xamo_EmailImapSaveMessage(session, uid, part, XAMO_IMAP_OVERWRITE, NULL, 0),
          "save for the check");
    from = fopen(part, "rb");
    to = fopen(out, "ab");
    if (from == NULL || to == NULL) {
        fprintf(stderr, "imap_bench_tool: cannot write %s\n", out);
        exit(1);
    }
    while ((got = fread(block, 1, sizeof block, from)) > 0) {
        fwrite(block, 1, got, to);
    }
    fclose(from);
    if (fclose(to) != 0) {
        fprintf(stderr, "imap_bench_tool: cannot write %s\n", out);
        exit(1);
    }
    remove(part);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: imap_bench_tool imap-fetch N... | imap-fetch-file N FILE | "
                        "imap-headers FOLDER\n");
        return 2;
    }
    if (strcmp(argv[1], "imap-fetch") == 0) {
        XamoSession* session = Open("INBOX");
        const char* out = getenv("BENCH_OUT");
        int i;
        if (out != NULL && *out != '\0') {
            FILE* empty = fopen(out, "wb");
            if (empty != NULL) {
                fclose(empty);
            }
        }
        for (i = 2; i < argc; ++i) {
            XamoMessageHandle* message = NULL;
            const uint32_t uid = UidOf(session, atol(argv[i]));
            Check(Xamo_EmailImapGetMessage(session, &message, uid, 0, NULL, 0), "get message");
            if (out != NULL && *out != '\0') {
                AppendMessage(session, uid, out);
            }
            Xamo_EmailFreeMessage(&message);
        }
        Xamo_EmailImapLogout(session);
        Xamo_EmailDestroyImapSession(&session);
        printf("messages=%d\n", argc - 2);
        return 0;
    }
    if (strcmp(argv[1], "imap-fetch-file") == 0 && argc == 4) {
        XamoSession* session = Open("INBOX");
        const char* out = getenv("BENCH_OUT");
        remove(out != NULL && *out != '\0' ? out : argv[3]);
        Check(Xamo_EmailImapSaveMessage(session, UidOf(session, atol(argv[2])),
                                        out != NULL && *out != '\0' ? out : argv[3],
                                        XAMO_IMAP_OVERWRITE, NULL, 0),
              "save message");
        Xamo_EmailImapLogout(session);
        Xamo_EmailDestroyImapSession(&session);
        printf("messages=1\n");
        return 0;
    }
    if (strcmp(argv[1], "imap-headers") == 0) {
        XamoSession* session = Open(argv[2]);
        XamoImapHeader* list = NULL;
        int32_t listed = 0;
        int32_t addresses = 0;
        int32_t i;
        Check(Xamo_EmailImapFetchHeaders(session, NULL, 0, &list, &listed), "fetch headers");
        for (i = 0; i < listed; ++i) {
            char text[1024];
            int32_t size = sizeof text;
            addresses += CountAddresses(list[i].message);
            Xamo_EmailGetSubject(list[i].message, text, &size);
            size = sizeof text;
            Xamo_EmailGetDate(list[i].message, text, &size, 0);
        }
        Xamo_EmailImapFreeHeaders(&list, listed);
        Xamo_EmailImapLogout(session);
        Xamo_EmailDestroyImapSession(&session);
        printf("messages=%d addresses=%d\n", (int)listed, (int)addresses);
        return 0;
    }
    fprintf(stderr, "imap_bench_tool: unknown task %s\n", argv[1]);
    return 2;
}
