/* Reads the fields of many bounce reports through the public interface, as a program that
 * matches bounces to what it sent would: for each file named in a list, the report type, the
 * Reporting-MTA and Original-Envelope-Id, every recipient's Final-Recipient, Action, Status and
 * Diagnostic-Code, and the Message-ID of the returned message or header block. Prints the
 * number of reports, recipients and failed recipients, and a sum of the value lengths, so that
 * its work can be checked against the Python peer's (report_bench.py).
 *
 *   report_bench_tool LIST_FILE
 */
#include "xamoemail.h"

#include <stdio.h>
#include <string.h>

static char value[65536];

/* The length of a text just read into `value` through the text-return protocol (*size), 0 when
 * the call failed or the text did not fit. */
static long Take(int32_t code, const int32_t* size) {
    return code == XAMO_SUCCESS && *size >= 0 && *size < (int32_t)sizeof value ? *size : 0;
}

int main(int argc, char** argv) {
    FILE* list;
    char path[4096];
    long reports = 0, recipients = 0, failed = 0, octets = 0;
    static const char* const kRecipientFields[] = {"Final-Recipient", "Action", "Status",
                                                   "Diagnostic-Code"};
    if (argc != 2 || (list = fopen(argv[1], "r")) == NULL) {
        fprintf(stderr, "usage: report_bench_tool LIST_FILE\n");
        return 2;
    }
    while (fgets(path, sizeof path, list) != NULL) {
        XamoMessageHandle* message = NULL;
        XamoMessageHandle* original = NULL;
        int32_t size, count = 0, i;
        size_t k;
        path[strcspn(path, "\r\n")] = '\0';
        if (Xamo_EmailLoadMessage(&message, path) != XAMO_SUCCESS) {
            fprintf(stderr, "cannot load %s\n", path);
            return 1;
        }
        size = sizeof value;
        if (Xamo_EmailGetReportType(message, value, &size) == XAMO_SUCCESS) {
            ++reports;
            octets += Take(XAMO_SUCCESS, &size);
            size = sizeof value;
            octets += Take(Xamo_EmailGetReportField(message, "Reporting-MTA", value, &size), &size);
            size = sizeof value;
            octets += Take(Xamo_EmailGetReportField(message, "Original-Envelope-Id", value, &size),
                           &size);
            Xamo_EmailGetReportRecipientsCount(message, &count);
            for (i = 0; i < count; ++i) {
                ++recipients;
                for (k = 0; k < sizeof kRecipientFields / sizeof kRecipientFields[0]; ++k) {
                    size = sizeof value;
                    octets += Take(Xamo_EmailGetReportRecipientField(
                                       message, i, kRecipientFields[k], value, &size),
                                   &size);
                    if (k == 1 && strcmp(value, "failed") == 0) {
                        ++failed;
                    }
                }
            }
            if (Xamo_EmailGetReportOriginalMessage(message, &original) == XAMO_SUCCESS) {
                size = sizeof value;
                octets +=
                    Take(Xamo_EmailGetHeaderByName(original, "Message-ID", value, &size, 0), &size);
                Xamo_EmailFreeMessage(&original);
            }
        }
        Xamo_EmailFreeMessage(&message);
    }
    fclose(list);
    printf("reports=%ld recipients=%ld failed=%ld octets=%ld\n", reports, recipients, failed,
           octets);
    return 0;
}
