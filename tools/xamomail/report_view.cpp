#include "report_view.h"

#include <cstdio>

namespace xamomail {

namespace {

const char* const kMessageFields[] = {
    "Reporting-MTA",
    "Reporting-UA",
    "DSN-Gateway",
    "MDN-Gateway",
    "Received-From-MTA",
    "Arrival-Date",
    "Original-Envelope-Id",
    "X-Postfix-Queue-ID",
    "X-Postfix-Sender",
    "Original-Recipient",
    "Final-Recipient",
    "Original-Message-ID",
    "Disposition",
    "Failure",
    "Error",
    "Warning",
};

const char* const kRecipientFields[] = {
    "Original-Recipient", "Final-Recipient",   "Action",       "Status",           "Remote-MTA",
    "Diagnostic-Code",    "Last-Attempt-Date", "Final-Log-ID", "Will-Retry-Until",
};

} // namespace

void ReadReportView(XamoMessageHandle* message, ReportView& view) {
    int32_t code = XAMO_SUCCESS;
    view.type = GetText(
        [&](char* buffer, int32_t* size) { return Xamo_EmailGetReportType(message, buffer, size); },
        &code);
    if (code != XAMO_SUCCESS) {
        return;
    }
    view.present = true;
    for (const char* name : kMessageFields) {
        const std::string value = GetText([&](char* buffer, int32_t* size) {
            return Xamo_EmailGetReportField(message, name, buffer, size);
        });
        if (!value.empty()) {
            view.fields.emplace_back(name, value);
        }
    }
    int32_t count = 0;
    if (Xamo_EmailGetReportRecipientsCount(message, &count) != XAMO_SUCCESS) {
        return;
    }
    for (int32_t index = 0; index < count; ++index) {
        ReportFields fields;
        for (const char* name : kRecipientFields) {
            const std::string value = GetText([&](char* buffer, int32_t* size) {
                return Xamo_EmailGetReportRecipientField(message, index, name, buffer, size);
            });
            if (!value.empty()) {
                fields.emplace_back(name, value);
            }
        }
        view.recipients.push_back(std::move(fields));
    }
}

void PrintReport(const ReportView& view, const std::string& indent) {
    if (!view.present) {
        return;
    }
    std::printf("%sReport:   %s\n", indent.c_str(), ForTerminal(view.type).c_str());
    for (const auto& field : view.fields) {
        std::printf("%s  %s\n", indent.c_str(),
                    ForTerminal(field.first + ": " + field.second).c_str());
    }
    for (std::size_t i = 0; i < view.recipients.size(); ++i) {
        std::printf("%s  Recipient %zu:\n", indent.c_str(), i + 1);
        for (const auto& field : view.recipients[i]) {
            std::printf("%s    %s\n", indent.c_str(),
                        ForTerminal(field.first + ": " + field.second).c_str());
        }
    }
}

void JsonReport(JsonWriter& json, const ReportView& view) {
    auto fields = [&](const ReportFields& list) {
        json.BeginObject();
        for (const auto& field : list) {
            json.Key(field.first);
            json.String(field.second);
        }
        json.EndObject();
    };
    json.BeginObject();
    json.Key("type");
    json.String(view.type);
    json.Key("fields");
    fields(view.fields);
    json.Key("recipients");
    json.BeginArray();
    for (const ReportFields& recipient : view.recipients) {
        fields(recipient);
    }
    json.EndArray();
    json.EndObject();
}

} // namespace xamomail
