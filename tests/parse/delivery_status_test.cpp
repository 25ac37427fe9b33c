// The status part of a report read as groups of fields: line ends, continuation lines, blanks,
// comments and type prefixes kept as written, skipped lines and empty groups.
#include "parse/delivery_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

// A group written as "Name=value" items joined by "|".
std::string Describe(const StatusGroup& group) {
    std::string out;
    for (const StatusField& field : group) {
        out += (out.empty() ? "" : "|") + field.name + "=" + field.value;
    }
    return out;
}

struct StatusCase {
    const char* name;
    std::string octets;
    std::string message;                 // the first group, described
    std::vector<std::string> recipients; // the later groups, described
};

const StatusCase kCases[] = {
    {"per_message_and_one_recipient",
     "Reporting-MTA: dns; mx.example\r\n\r\nFinal-Recipient: rfc822; a@example\r\n"
     "Action: failed\r\nStatus: 5.1.1\r\n",
     "Reporting-MTA=dns; mx.example",
     {"Final-Recipient=rfc822; a@example|Action=failed|Status=5.1.1"}},
    {"bare_line_feeds_end_lines_too",
     "Reporting-MTA: dns; mx\n\nFinal-Recipient: rfc822;a@x\nStatus: 2.0.0\n",
     "Reporting-MTA=dns; mx",
     {"Final-Recipient=rfc822;a@x|Status=2.0.0"}},
    {"continuation_lines_unfold_keeping_their_blanks",
     "Reporting-MTA: dns;\r\n  mx.example\r\n\r\nDiagnostic-Code: smtp; 550 no\r\n\tsuch user\r\n",
     "Reporting-MTA=dns;  mx.example",
     {"Diagnostic-Code=smtp; 550 no\tsuch user"}},
    {"value_starting_on_a_continuation_line_is_trimmed",
     "Reporting-MTA:\r\n  dns; mx  \r\n",
     "Reporting-MTA=dns; mx",
     {}},
    {"comments_and_types_stay_as_written",
     "Reporting-MTA: dns; mx (our relay)\r\n\r\nStatus: 5.0.0 (permanent failure)\r\n"
     "Final-Recipient: RFC822;A@Example\r\n",
     "Reporting-MTA=dns; mx (our relay)",
     {"Status=5.0.0 (permanent failure)|Final-Recipient=RFC822;A@Example"}},
    {"blanks_before_the_colon_and_no_blank_after", "Action :failed\r\n", "Action=failed", {}},
    {"several_empty_lines_make_no_empty_group",
     "\r\n\r\nReporting-MTA: dns; mx\r\n\r\n\r\n\r\nAction: failed\r\n\r\n\r\nAction: "
     "delayed\r\n\r\n",
     "Reporting-MTA=dns; mx",
     {"Action=failed", "Action=delayed"}},
    {"lines_without_a_colon_are_skipped_with_their_continuations",
     "Reporting-MTA: dns; mx\r\nnot a field\r\n continued\r\n: no name\r\nArrival-Date: today\r\n",
     "Reporting-MTA=dns; mx|Arrival-Date=today",
     {}},
    {"a_last_line_without_a_line_end",
     "Reporting-MTA: dns; mx\r\n\r\nAction: failed",
     "Reporting-MTA=dns; mx",
     {"Action=failed"}},
    {"empty_value", "Original-Envelope-Id:\r\n", "Original-Envelope-Id=", {}},
    {"utf8_values_are_kept",
     "Final-Recipient: utf-8; \xe7\x94\xa8@\xe4\xbe\x8b.example\r\n",
     "Final-Recipient=utf-8; \xe7\x94\xa8@\xe4\xbe\x8b.example",
     {}},
    {"nothing", "", "", {}},
    {"only_line_ends", "\r\n\n\r\n", "", {}},
    {"a_zero_octet_is_an_ordinary_octet",
     std::string("Status: 5\0x\r\n", 13),
     std::string("Status=5\0x", 10),
     {}},
};

class DeliveryStatusCases : public testing::TestWithParam<StatusCase> {};

TEST_P(DeliveryStatusCases, ReadsTheGroupsAsWritten) {
    const StatusCase& c = GetParam();
    const DeliveryStatus status = ParseDeliveryStatus(c.octets);
    EXPECT_EQ(Describe(status.message), c.message);
    std::vector<std::string> recipients;
    for (const StatusGroup& group : status.recipients) {
        recipients.push_back(Describe(group));
    }
    EXPECT_EQ(recipients, c.recipients);
}

INSTANTIATE_TEST_SUITE_P(Table, DeliveryStatusCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DeliveryStatusField, NamesMatchInAnyLetterCaseAndTheFirstFieldCounts) {
    const DeliveryStatus status =
        ParseDeliveryStatus("Reporting-MTA: dns; one\r\nREPORTING-mta: dns; two\r\n");
    const std::string* value = FindStatusField(status.message, "reporting-MTA");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, "dns; one");
    EXPECT_EQ(FindStatusField(status.message, "Reporting-MTA2"), nullptr);
    EXPECT_EQ(FindStatusField(status.message, "Reporting"), nullptr);
}

} // namespace
} // namespace xamo
