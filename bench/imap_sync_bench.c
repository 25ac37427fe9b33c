/* The sync of a large folder against fetching every flag again, through the public interface
 * and the shared library. Driven by imap_sync_bench.py, which builds the folder and the delay
 * proxy; on its own:
 *
 * usage: imap_sync_bench FOLDER CHANGES RUNS
 *   logs in to $BENCH_IMAP_HOST:$BENCH_IMAP_PORT (default 127.0.0.1:143) as $BENCH_USER /
 *   $BENCH_PASS, saves the state of FOLDER (QRESYNC), changes the \Flagged flag of CHANGES
 *   messages spread over the folder from a second session, then on a new session (as a program
 *   coming back) times RUNS times each, alternating: the sync from the saved state with QRESYNC,
 *   the same with CONDSTORE alone, a sync without state (every message's flags) and a UID FETCH
 *   of every message's information. Prints, per kind, the median milliseconds, the commands the
 *   call sent (each one round trip: the session sends one command at a time) and what it found.
 *   The flags are changed back at the end.
 */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int Check(int32_t rc, const char* what) {
    if (rc != XAMO_SUCCESS) {
        fprintf(stderr, "imap_sync_bench: %s: %d\n", what, (int)rc);
        exit(1);
    }
    return 0;
}

static const char* Env(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value != NULL && *value != '\0' ? value : fallback;
}

static double NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

static int commands_sent = 0;

static void XAMO_CALL CountCommands(XamoSession* session, int32_t direction, const char* line,
                                    uintptr_t data) {
    (void)session;
    (void)line;
    (void)data;
    if (direction == XAMO_TRACE_SENT) {
        ++commands_sent;
    }
}

static XamoSession* Open(int qresync) {
    XamoSession* session = NULL;
    Check(Xamo_EmailCreateImapSession(&session, Env("BENCH_IMAP_HOST", "127.0.0.1"),
                                      atoi(Env("BENCH_IMAP_PORT", "143"))),
          "create");
    Xamo_EmailImapSetTimeout(session, 120);
    Check(Xamo_EmailImapConnect(session), "connect");
    Check(Xamo_EmailImapLogin(session, Env("BENCH_USER", "bench"), Env("BENCH_PASS", "benchpass")),
          "login");
    if (qresync) {
        Check(Xamo_EmailImapEnable(session, "QRESYNC"), "enable QRESYNC");
    }
    Check(Xamo_EmailSetSessionTrace(session, CountCommands, 0), "trace");
    return session;
}

static void Close(XamoSession* session) {
    Xamo_EmailImapLogout(session);
    Xamo_EmailDestroyImapSession(&session);
}

#define STATE_SIZE (1 << 22)

/* One sync; returns its milliseconds and sets the commands it sent and what it found. */
static double Sync(XamoSession* session, const char* folder, const char* state, int* commands,
                   int* changed, int* vanished) {
    static char out[STATE_SIZE];
    XamoImapSyncChanges changes;
    int32_t size = STATE_SIZE;
    double start;
    commands_sent = 0;
    start = NowMs();
    Check(Xamo_EmailImapSync(session, folder, state, &changes, out, &size), "sync");
    start = NowMs() - start;
    *commands = commands_sent;
    *changed = changes.changed_count;
    *vanished = changes.vanished_count;
    Xamo_EmailImapFreeSyncChanges(&changes);
    return start;
}

static int Compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double Median(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, Compare);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* Toggles \Flagged of `changes` messages spread evenly over the folder. */
static void ChangeFlags(const char* folder, int changes) {
    XamoSession* session = Open(0);
    XamoImapMessageInfo* list = NULL;
    int32_t listed = 0;
    int i;
    Check(Xamo_EmailImapSelectFolder(session, folder, 0, NULL), "select");
    Check(Xamo_EmailImapFetchInfo(session, NULL, 0, &list, &listed), "fetch info");
    for (i = 0; i < changes && listed > 0; ++i) {
        const XamoImapMessageInfo* info = &list[(long)i * listed / changes];
        if (info->flags & XAMO_IMAP_FLAG_FLAGGED) {
            Check(Xamo_EmailImapRemoveFlags(session, info->uid, XAMO_IMAP_FLAG_FLAGGED), "unflag");
        } else {
            Check(Xamo_EmailImapAddFlags(session, info->uid, XAMO_IMAP_FLAG_FLAGGED), "flag");
        }
    }
    Xamo_EmailImapFreeInfo(&list);
    Close(session);
}

enum { kQresync, kCondstore, kFull, kFetch, kKinds };

int main(int argc, char** argv) {
    static const char* names[kKinds] = {"sync, QRESYNC", "sync, CONDSTORE alone",
                                        "sync without state (every flag)",
                                        "UID FETCH of every message's information"};
    static char saved[STATE_SIZE];
    double times[kKinds][64];
    int commands[kKinds] = {0}, changed[kKinds] = {0}, vanished[kKinds] = {0};
    const char* folder;
    int changes, runs, run, kind;
    XamoSession* qresync;
    XamoSession* condstore;
    if (argc != 4) {
        fprintf(stderr, "usage: imap_sync_bench FOLDER CHANGES RUNS\n");
        return 2;
    }
    folder = argv[1];
    changes = atoi(argv[2]);
    runs = atoi(argv[3]);
    if (runs < 1 || runs > 64) {
        runs = 5;
    }
    {
        XamoSession* session = Open(1);
        XamoImapSyncChanges first;
        int32_t size = STATE_SIZE;
        Check(Xamo_EmailImapSync(session, folder, NULL, &first, saved, &size), "first sync");
        printf("folder %s: %d messages\n", folder, (int)first.changed_count);
        Xamo_EmailImapFreeSyncChanges(&first);
        Close(session);
    }
    ChangeFlags(folder, changes);
    qresync = Open(1);
    condstore = Open(0);
    for (run = 0; run < runs; ++run) {
        int listed_commands = 0;
        times[kQresync][run] = Sync(qresync, folder, saved, &commands[kQresync], &changed[kQresync],
                                    &vanished[kQresync]);
        times[kCondstore][run] = Sync(condstore, folder, saved, &commands[kCondstore],
                                      &changed[kCondstore], &vanished[kCondstore]);
        times[kFull][run] =
            Sync(qresync, folder, NULL, &commands[kFull], &changed[kFull], &vanished[kFull]);
        {
            XamoImapMessageInfo* list = NULL;
            int32_t listed = 0;
            double start;
            commands_sent = 0;
            start = NowMs();
            Check(Xamo_EmailImapFetchInfo(condstore, NULL, 0, &list, &listed), "fetch info");
            times[kFetch][run] = NowMs() - start;
            listed_commands = commands_sent;
            changed[kFetch] = listed;
            Xamo_EmailImapFreeInfo(&list);
        }
        commands[kFetch] = listed_commands;
    }
    Close(qresync);
    Close(condstore);
    for (kind = 0; kind < kKinds; ++kind) {
        const double median = Median(times[kind], runs);
        printf("%-42s %9.1f ms  %2d commands  %5d listed  %d vanished\n", names[kind], median,
               commands[kind], changed[kind], vanished[kind]);
    }
    {
        const double full = Median(times[kFull], runs);
        printf("ratio QRESYNC / without state: %.4f; CONDSTORE / without state: %.4f\n",
               Median(times[kQresync], runs) / full, Median(times[kCondstore], runs) / full);
    }
    ChangeFlags(folder, changes); /* back as they were */
    return 0;
}
