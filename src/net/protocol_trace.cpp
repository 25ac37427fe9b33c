#include "net/protocol_trace.h"

#include <cctype>

namespace xamo {

namespace {

// Whether `line` begins with `verb` followed by a space or its end, in any case.
bool StartsWithVerb(std::string_view line, std::string_view verb) {
    if (line.size() < verb.size()) {
        return false;
    }
    for (std::size_t i = 0; i < verb.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != verb[i]) {
            return false;
        }
    }
    return line.size() == verb.size() || line[verb.size()] == ' ';
}

// A server's request for the next piece of an AUTH exchange: SMTP's 334, POP3's "+ ".
bool IsContinuation(std::string_view line) {
    return line.substr(0, 3) == "334" || line == "+" || line.substr(0, 2) == "+ ";
}

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

void ProtocolTrace::Reset() noexcept {
    in_auth_exchange_ = false;
    partial_.clear();
}

void ProtocolTrace::Emit(XamoSession* session, std::int32_t direction, const std::string& line) {
    if (callback_ != nullptr) {
        callback_(session, direction, line.c_str(), data_);
    }
}

void ProtocolTrace::Sent(XamoSession* session, std::string_view text) {
    if (callback_ == nullptr) {
        return;
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line =
            end == std::string_view::npos ? text : text.substr(0, end + 1);
        SentLine(session, WithoutLineEnd(line));
        text.remove_prefix(line.size());
    }
}

void ProtocolTrace::SentLine(XamoSession* session, std::string_view line) {
    std::string shown;
    if (in_auth_exchange_) {
        shown = kMask;
    } else if (StartsWithVerb(line, "PASS")) {
        shown = std::string(line.substr(0, 4)) + " " + kMask;
    } else if (StartsWithVerb(line, "APOP")) {
        // APOP name digest: the name stays.
        const std::size_t name_end = line.find(' ', 5);
        shown = std::string(line.substr(0, name_end)) + " " + kMask;
    } else if (StartsWithVerb(line, "AUTH")) {
        // AUTH mechanism [initial response]: everything after the mechanism is secret, and
        // so is every line the client sends until the server's final reply.
        const std::size_t mechanism_end = line.find(' ', 5);
        shown = std::string(line.substr(0, mechanism_end));
        if (mechanism_end != std::string_view::npos) {
            shown += " ";
            shown += kMask;
        }
        in_auth_exchange_ = true;
    } else {
        shown = std::string(line);
    }
    Emit(session, kTraceSent, shown);
}

void ProtocolTrace::SentMessageText(XamoSession* session, std::size_t octets) {
    if (callback_ != nullptr) {
        Emit(session, kTraceInfo, "(message text, " + std::to_string(octets) + " octets)");
    }
}

void ProtocolTrace::Received(XamoSession* session, std::string_view text) {
    if (callback_ == nullptr) {
        return;
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(text.data(), text.size());
            return;
        }
        partial_.append(text.data(), end + 1);
        text.remove_prefix(end + 1);
        std::string line;
        line.swap(partial_);
        ReceivedLine(session, WithoutLineEnd(line));
    }
}

void ProtocolTrace::ReceivedLine(XamoSession* session, std::string_view line) {
    if (in_auth_exchange_ && !IsContinuation(line)) {
        in_auth_exchange_ = false;
    }
    Emit(session, kTraceReceived, std::string(line));
}

void ProtocolTrace::ReceivedLong(XamoSession* session, std::string_view reply) {
    if (callback_ == nullptr) {
        return;
    }
    const std::size_t end = reply.find("\r\n");
    if (end == std::string_view::npos) {
        Received(session, reply);
        return;
    }
    Received(session, reply.substr(0, end + 2));
    if (reply.size() > end + 2) {
        Emit(session, kTraceInfo,
             "(message text, " + std::to_string(reply.size() - end - 2) + " octets)");
    }
}

void ProtocolTrace::Note(XamoSession* session, const std::string& text) {
    Emit(session, kTraceInfo, text);
}

} // namespace xamo
