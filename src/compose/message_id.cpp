#include "compose/message_id.h"

#include "core/date_time.h"
#include "platform/platform.h"

#include <cstdio>
#include <vector>

namespace xamo {

namespace {

// The current local time through FormatDateTime with the given flags, in a buffer of exactly
// the size the formatter asks for. Empty when the clock or the format fails.
std::string FormatNow(bool with_milliseconds) {
    DateTime now;
    if (!now.SetCurrentLocal()) {
        return std::string();
    }
    std::int32_t need = now.FormatDateTime(nullptr, 0, true, true, true, with_milliseconds, true);
    if (need <= 0) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<std::size_t>(need));
    std::int32_t written =
        now.FormatDateTime(buffer.data(), need, true, true, true, with_milliseconds, true);
    if (written < 0) {
        return std::string();
    }
    return std::string(buffer.data(), static_cast<std::size_t>(written));
}

std::string Decimal(std::uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
    return digits;
}

// The local host's official name, or empty when it cannot be read or resolved.
std::string LocalOfficialName() {
    std::string official;
    if (!platform::SocketStartup()) {
        return official;
    }
    std::string name;
    if (!platform::LocalHostName(name) || !platform::OfficialHostName(name.c_str(), official)) {
        official.clear();
    }
    platform::SocketCleanup();
    return official;
}

} // namespace

std::string CurrentDateText() {
    return FormatNow(false);
}

std::string MessageIdFrom(const std::string& date_text, std::uint32_t counter,
                          const std::string& host) {
    std::string id = "<";
    for (char c : date_text) {
        if (c != ' ' && c != ',' && c != ':') {
            id += c;
        }
    }
    std::string digits = Decimal(counter);
    id += digits;
    id += '@';
    id += host.empty() ? digits : host;
    id += '>';
    return id;
}

std::string MakeMessageId() {
    std::string date_text = FormatNow(true);
    auto counter = static_cast<std::uint32_t>(platform::PerformanceCounter());
    return MessageIdFrom(date_text, counter, LocalOfficialName());
}

std::string MessageIdField(const std::string& message_id) {
    std::string field = "Message-ID: ";
    if (message_id.size() + 12 > 78) {
        field += "\r\n ";
    }
    return field + message_id + "\r\n";
}

std::string BoundaryFrom(std::uint32_t ticks) {
    std::string digits = Decimal(ticks);
    return "_____BodyPart_=_" + digits + digits;
}

std::string MakeBoundary() {
    return BoundaryFrom(static_cast<std::uint32_t>(platform::TickCountMilliseconds()));
}

} // namespace xamo
