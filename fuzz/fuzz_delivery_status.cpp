// Feeds arbitrary octets as a report's status part, and as the status part of a whole
// multipart/report message, and checks what the reader promises: every field has a name without
// line ends or a colon, no value holds a line end or starts or ends with a blank, the first
// field of a name is the one found, and the same octets with bare LF line ends read the same.
#include "parse/delivery_status.h"
#include "parse/parsed_message.h"
#include "parse/report_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void CheckGroup(const StatusGroup& group) {
    Check(!group.empty());
    for (const StatusField& field : group) {
        Check(!field.name.empty());
        Check(field.name.find_first_of("\n:") == std::string::npos);
        Check(!IsBlank(field.name.front()) && !IsBlank(field.name.back()));
        Check(field.value.find('\n') == std::string::npos);
        Check(field.value.empty() ||
              (!IsBlank(field.value.front()) && !IsBlank(field.value.back())));
        const std::string* found = FindStatusField(group, field.name);
        const StatusField* first = &field;
        for (const StatusField& earlier : group) {
            if (SameFieldName(earlier.name, field.name)) {
                first = &earlier;
                break;
            }
        }
        Check(found == &first->value);
    }
}

bool SameGroups(const DeliveryStatus& a, const DeliveryStatus& b) {
    auto same = [](const StatusGroup& x, const StatusGroup& y) {
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].name != y[i].name || x[i].value != y[i].value) {
                return false;
            }
        }
        return true;
    };
    if (!same(a.message, b.message) || a.recipients.size() != b.recipients.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.recipients.size(); ++i) {
        if (!same(a.recipients[i], b.recipients[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view octets(reinterpret_cast<const char*>(data), size);
    const DeliveryStatus status = ParseDeliveryStatus(octets);
    if (!status.message.empty()) {
        CheckGroup(status.message);
    }
    for (const StatusGroup& group : status.recipients) {
        CheckGroup(group);
    }
    Check(status.message.empty() ? status.recipients.empty() : true);

    // CR LF and a bare LF end lines alike (a CR elsewhere is an ordinary octet).
    std::string bare;
    bool lone_cr = false;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (octets[i] == '\r' && i + 1 < octets.size() && octets[i + 1] == '\n') {
            continue;
        }
        lone_cr = lone_cr || octets[i] == '\r';
        bare += octets[i];
    }
    if (!lone_cr) {
        Check(SameGroups(status, ParseDeliveryStatus(bare)));
    }

    // The same octets as the status part of a whole report, through the message reader.
    std::string text =
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"=b\"\r\n"
        "\r\n--=b\r\n\r\ntext\r\n--=b\r\nContent-Type: message/delivery-status\r\n\r\n";
    text.append(octets.data(), octets.size());
    text += "\r\n--=b\r\nContent-Type: text/rfc822-headers\r\n\r\nSubject: x\r\n--=b--\r\n";
    ParsedMessage message;
    message.SetRawText(std::move(text));
    message.Parse(true);
    std::string type;
    Check(ReadReportType(message, type));
    DeliveryStatus read;
    Check(ReadReportStatus(message, read));
    std::unique_ptr<ParsedMessage> original;
    const EmailResult opened = OpenReportOriginal(message, original);
    Check(opened == EmailResult::Success || opened == EmailResult::NotFound);
    return 0;
}
