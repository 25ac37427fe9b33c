// Reading a report's status part as groups of fields.
#include "parse/delivery_status.h"

#include <cstddef>

namespace xamo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

bool SameFieldName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

namespace {

std::string_view TrimBlanks(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Trims the blanks at both ends of a finished field (a value may start on a continuation line).
void FinishField(StatusGroup& group) {
    if (!group.empty()) {
        std::string& value = group.back().value;
        std::string_view trimmed = TrimBlanks(value);
        if (trimmed.size() != value.size()) {
            value = std::string(trimmed);
        }
    }
}

} // namespace

const std::string* FindStatusField(const StatusGroup& group, std::string_view name) noexcept {
    for (const StatusField& field : group) {
        if (SameFieldName(field.name, name)) {
            return &field.value;
        }
    }
    return nullptr;
}

DeliveryStatus ParseDeliveryStatus(std::string_view octets) {
    DeliveryStatus status;
    StatusGroup group;
    bool first_group = true;
    // Whether a continuation line belongs to the last field of `group` (false after a skipped
    // line, whose continuations are skipped with it).
    bool field_open = false;

    auto close_group = [&] {
        FinishField(group);
        field_open = false;
        if (group.empty()) {
            return;
        }
        if (first_group) {
            status.message = std::move(group);
            first_group = false;
        } else {
            status.recipients.push_back(std::move(group));
        }
        group = StatusGroup();
    };

    std::size_t position = 0;
    while (position < octets.size()) {
        std::size_t end = octets.find('\n', position);
        std::size_t next = end == std::string_view::npos ? octets.size() : end + 1;
        if (end == std::string_view::npos) {
            end = octets.size();
        }
        std::string_view line = octets.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        position = next;

        if (line.empty()) {
            close_group();
            continue;
        }
        if (IsBlank(line.front())) {
            if (field_open) {
                group.back().value.append(line.data(), line.size());
            }
            continue;
        }
        FinishField(group);
        std::size_t colon = line.find(':');
        std::string_view name = colon == std::string_view::npos ? std::string_view()
                                                                : TrimBlanks(line.substr(0, colon));
        if (name.empty()) {
            field_open = false;
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && IsBlank(value.front())) {
            value.remove_prefix(1);
        }
        group.push_back(StatusField{std::string(name), std::string(value)});
        field_open = true;
    }
    close_group();
    return status;
}

} // namespace xamo
