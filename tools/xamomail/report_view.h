// What `show` prints of a report (a bounce, a delivery notice or a read receipt): its type, the
// fields about the message and the fields of each recipient, read through the report queries.
#ifndef XAMOMAIL_REPORT_VIEW_H
#define XAMOMAIL_REPORT_VIEW_H

#include "common.h"

#include "xamoemail.h"

#include <string>
#include <utility>
#include <vector>

namespace xamomail {

using ReportFields = std::vector<std::pair<std::string, std::string>>; // name, value

struct ReportView {
    bool present = false; // the message is a multipart/report
    std::string type;
    ReportFields fields;                  // about the message, those present
    std::vector<ReportFields> recipients; // per recipient, those present
};

// Reads the report of a parsed message (kind 2): the fields RFC 3464, RFC 6533 and RFC 8098
// define (and Postfix's X-Postfix ones), in that order. `present` stays false for a message that
// is no report.
void ReadReportView(XamoMessageHandle* message, ReportView& view);

// "Report:" and the type, then the fields indented, then "Recipient N:" and its fields.
void PrintReport(const ReportView& view, const std::string& indent);

// {"type": ..., "fields": {name: value}, "recipients": [{name: value}]}
void JsonReport(JsonWriter& json, const ReportView& view);

} // namespace xamomail

#endif
