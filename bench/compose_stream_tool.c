/* Building a message with one large attachment given by path, then saving or sending it, for
 * timing against Python's email package and curl in one run (bench/compose_stream_bench.sh).
 * Uses the public header and the shared library only.
 *
 * usage: compose_stream_tool save FILE OUT        build, then Xamo_EmailSaveMessage to OUT
 *        compose_stream_tool send FILE PORT       build, then send it to 127.0.0.1:PORT, logged
 *                                                 in as $BENCH_USER / $BENCH_PASS
 *        compose_stream_tool send-stored FILE PORT
 *                                                 send FILE itself as a stored message
 * After the send tasks, DOMAIN:SELECTOR:KEYFILE arguments sign the message with DKIM, one
 * signature each (the signed against the unsigned send shows what signing costs).
 * Prints one line: the saved or sent size, the resident size (kB) once the library has started
 * and the peak resident size of the process (from /proc on Linux, -1 elsewhere).
 */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Check(int32_t rc, const char* what) {
    if (rc != XAMO_SUCCESS) {
        fprintf(stderr, "compose_stream_tool: %s: %d\n", what, (int)rc);
        exit(1);
    }
}

static const char* Env(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value != NULL && *value != '\0' ? value : fallback;
}

/* A value of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1. */
static long StatusKilobytes(const char* key) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    size_t length = strlen(key);
    if (status == NULL) {
        return -1;
    }
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, key, length) == 0 && line[length] == ':') {
            value = atol(line + length + 1);
            break;
        }
    }
    fclose(status);
    return value;
}

static XamoMessageHandle* Build(const char* file) {
    XamoMessageHandle* message = NULL;
    XamoMailbox from = {(char*)"bench@xamo.test", (char*)"Bench"};
    XamoMailbox to = {(char*)"bench@xamo.test", NULL};
    Check(Xamo_EmailAllocateMessage(&message), "allocate");
    Check(Xamo_EmailAddAuthor(message, &from), "author");
    Check(Xamo_EmailAddRecipient(message, &to, XAMO_RECIPIENT_TO), "recipient");
    Check(Xamo_EmailSetSubject(message, "large attachment"), "subject");
    Check(Xamo_EmailSetTextBody(message, "The file you asked for.\n"), "text");
    Check(Xamo_EmailAddAttachmentFile(message, file, NULL, "application/octet-stream", 0),
          "attachment");
    return message;
}

/* The DKIM signers of the arguments from `first` on, set on the session. */
static void AddSigners(XamoSession* session, int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        char domain[256], selector[256];
        const char* value = argv[i];
        const char* colon = strchr(value, ':');
        const char* second = colon != NULL ? strchr(colon + 1, ':') : NULL;
        XamoDkimSigner* signer = NULL;
        if (second == NULL || (size_t)(colon - value) >= sizeof domain ||
            (size_t)(second - colon - 1) >= sizeof selector) {
            fprintf(stderr, "compose_stream_tool: %s is not DOMAIN:SELECTOR:KEYFILE\n", value);
            exit(2);
        }
        memcpy(domain, value, (size_t)(colon - value));
        domain[colon - value] = '\0';
        memcpy(selector, colon + 1, (size_t)(second - colon - 1));
        selector[second - colon - 1] = '\0';
        Check(Xamo_EmailCreateDkimSigner(&signer, domain, selector, second + 1, 0), "signer");
        Check(Xamo_EmailSetSessionDkim(session, signer), "session signer");
        /* The session keeps its own hold on the signer. */
        Check(Xamo_EmailFreeDkimSigner(&signer), "free signer");
    }
}

int main(int argc, char** argv) {
    XamoMessageHandle* message = NULL;
    long start_kb = 0;
    if (argc < 4) {
        fprintf(stderr, "usage: compose_stream_tool save FILE OUT | send FILE PORT\n");
        return 2;
    }
    /* The library has started once its first handle exists. */
    Check(Xamo_EmailAllocateMessage(&message), "allocate");
    Xamo_EmailFreeMessage(&message);
    start_kb = StatusKilobytes("VmRSS");
    if (strcmp(argv[1], "send-stored") != 0) {
        message = Build(argv[2]);
    }
    if (strcmp(argv[1], "save") == 0) {
        remove(argv[3]);
        Check(Xamo_EmailSaveMessage(message, argv[3], XAMO_SAVE_OVERWRITE), "save");
    } else if (strcmp(argv[1], "send") == 0 || strcmp(argv[1], "send-stored") == 0) {
        XamoSession* session = NULL;
        const char* recipients[] = {"bench@xamo.test"};
        Check(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", (uint16_t)atoi(argv[3])),
              "session");
        Check(Xamo_EmailSmtpSetAuthInfo(session, Env("BENCH_USER", "bench"),
                                        Env("BENCH_PASS", "benchpass")),
              "auth info");
        Check(Xamo_EmailSmtpConnect(session), "connect");
        Check(Xamo_EmailSmtpLogin(session, 0), "login");
        AddSigners(session, argc, argv, 4);
        if (message != NULL) {
            Check(Xamo_EmailSmtpSendMessage(session, message, 0, NULL, 0), "send");
        } else {
            Check(Xamo_EmailSmtpSendMessageFile(session, argv[2], "bench@xamo.test", recipients, 1,
                                                NULL, 0),
                  "send");
        }
        Check(Xamo_EmailSmtpDisconnect(session), "quit");
        Xamo_EmailDestroySmtpSession(&session);
    } else {
        fprintf(stderr, "compose_stream_tool: unknown task %s\n", argv[1]);
        return 2;
    }
    if (message != NULL) {
        Xamo_EmailFreeMessage(&message);
    }
    printf("%s start_kb=%ld peak_kb=%ld\n", argv[1], start_kb, StatusKilobytes("VmHWM"));
    return 0;
}
