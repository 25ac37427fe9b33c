/* Loads one message of a given shape, with one header line of MEGABYTES, and checks that the
   process's peak memory stays within twice the message's size (plus a small allowance for the
   program itself):
       load_memory_host SHAPE MEGABYTES FOLDER
   The message is written in small pieces, so that writing it adds nothing to the peak. */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static const char* const kHead = "From: alice@example.com\r\nTo: bob@example.com\r\n"
                                 "MIME-Version: 1.0\r\n";

/* What comes before and after the long run of letters, per shape. */
struct Shape {
    const char* name;
    const char* before;
    const char* after;
};

static const struct Shape kShapes[] = {
    {"subject", "Subject: ", "\r\n\r\nbody\r\n"},
    {"folded", "Subject: start\r\n ", "\r\n\r\nbody\r\n"},
    {"content-type", "Content-Type: text/plain; name=\"", "\"\r\n\r\nbody\r\n"},
    {"encoding", "Content-Transfer-Encoding: ", "\r\n\r\nbody\r\n"},
    {"display-name", "Reply-To: \"", "\" <reply@example.com>\r\n\r\nbody\r\n"},
    {"multipart-parameter", "Content-Type: multipart/mixed; name=\"",
     "\"; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b--\r\n"},
    {"multipart-boundary", "Content-Type: multipart/mixed; boundary=\"",
     "\"\r\n\r\n--b\r\n\r\nhi\r\n"},
    {"part-disposition",
     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
     "hi\r\n--b\r\nContent-Type: application/octet-stream\r\n"
     "Content-Disposition: attachment; filename=\"",
     "\"\r\n\r\ndata\r\n--b--\r\n"},
};

static long PeakKilobytes(void) {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return -1;
    }
    return usage.ru_maxrss; /* kilobytes on Linux */
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: load_memory_host SHAPE MEGABYTES FOLDER\n");
        return 2;
    }
    const struct Shape* shape = NULL;
    for (size_t i = 0; i < sizeof kShapes / sizeof kShapes[0]; ++i) {
        if (strcmp(kShapes[i].name, argv[1]) == 0) {
            shape = &kShapes[i];
        }
    }
    if (shape == NULL) {
        fprintf(stderr, "unknown shape '%s'\n", argv[1]);
        return 2;
    }
    const long long letters = atoll(argv[2]) * 1024 * 1024;
    char path[4096];
    snprintf(path, sizeof path, "%s/xamo_memory_%s.eml", argv[3], shape->name);
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        return 2;
    }
    char piece[65536];
    memset(piece, 'a', sizeof piece);
    long long size = (long long)(strlen(kHead) + strlen(shape->before) + strlen(shape->after));
    fputs(kHead, file);
    fputs(shape->before, file);
    for (long long left = letters; left > 0; left -= (long long)sizeof piece) {
        fwrite(piece, 1, left < (long long)sizeof piece ? (size_t)left : sizeof piece, file);
    }
    fputs(shape->after, file);
    size += letters;
    if (fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        return 2;
    }

    const long before = PeakKilobytes();
    XamoMessageHandle* message = NULL;
    int32_t rc = Xamo_EmailLoadMessage(&message, path);
    int32_t count = 0;
    Xamo_EmailGetHeadersCount(message, &count);
    Xamo_EmailFreeMessage(&message);
    remove(path);
    const long peak = PeakKilobytes();
    if (rc != XAMO_SUCCESS || before < 0 || peak < 0) {
        fprintf(stderr, "loading failed (%d)\n", (int)rc);
        return 1;
    }
    /* Twice the message over what the program held before, and 8 MiB for the allocator. */
    const long long allowed = 2 * size / 1024 + 8 * 1024;
    const long used = peak - before;
    printf("%s: message %lld kB, loading peaked %ld kB above the %ld kB before (%.2f times the "
           "message), allowed %lld kB\n",
           shape->name, size / 1024, used, before, (double)used * 1024 / (double)size, allowed);
    return used <= allowed ? 0 : 1;
}
