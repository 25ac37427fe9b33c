#include "codec/raw_header_block.h"

namespace xamo {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

RawMessage SplitRawMessage(std::string_view message) {
    RawMessage out;
    std::size_t header_end = message.size();
    if (message.compare(0, 2, "\r\n") == 0) {
        out.body = message.substr(2);
        return out;
    }
    const std::size_t blank = message.find("\r\n\r\n");
    if (blank != std::string_view::npos) {
        header_end = blank + 2;
        out.body = message.substr(blank + 4);
    }
    std::size_t start = 0;
    while (start < header_end) {
        std::size_t end = start;
        while (true) {
            end = message.find("\r\n", end);
            if (end == std::string_view::npos || end + 2 >= header_end) {
                break;
            }
            const char next = message[end + 2];
            if (next != ' ' && next != '\t') {
                break;
            }
            end += 2;
        }
        if (end == std::string_view::npos || end > header_end) {
            end = header_end;
        }
        const std::string_view text = message.substr(start, end - start);
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = TrimBlanks(text.substr(0, colon));
            if (!name.empty()) {
                out.fields.push_back(RawHeaderField{name, text});
            }
        }
        start = end + 2;
    }
    return out;
}

} // namespace xamo
