// DeliveryStatus: the machine-readable part of a report read as groups of fields: the
// message/delivery-status part of a bounce (RFC 3464), the message/disposition-notification part
// of a read receipt (RFC 8098) and their UTF-8 forms (RFC 6533). Groups are separated by empty
// lines; the first is about the message, each later one about one recipient.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

// One "Name: value" field. The value is unfolded (each line break removed, the blanks that
// followed it kept) with blanks trimmed at both ends; everything else stays as written:
// comments, the "rfc822;" address type and the "smtp;" diagnostic type included.
struct StatusField {
    std::string name;
    std::string value;
};

using StatusGroup = std::vector<StatusField>;

// Whether two names are equal when ASCII letter case is ignored.
bool SameFieldName(std::string_view a, std::string_view b) noexcept;

// The value of the first field named `name` (letter case ignored), or null.
const std::string* FindStatusField(const StatusGroup& group, std::string_view name) noexcept;

struct DeliveryStatus {
    StatusGroup message;                 // the per-message fields
    std::vector<StatusGroup> recipients; // the per-recipient fields, in order
};

// Reads the octets of a status part. Lines end in CR LF or a bare LF; a line that starts with a
// space or tab continues the field before it; a line without a colon (or with nothing before
// it) is skipped; empty groups (several empty lines in a row) are skipped. Never fails on
// malformed text. Throws std::bad_alloc.
DeliveryStatus ParseDeliveryStatus(std::string_view octets);

} // namespace xamo
