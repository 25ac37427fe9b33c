#include "net/smtp_reply_scanner.h"

namespace xamo {

namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether octet `i` of a line may stand there in a reply line's code.
bool CodeOctetFits(std::size_t i, char c) noexcept {
    return i == 0 ? c >= '2' && c <= '5' : IsDigit(c);
}

} // namespace

std::int32_t SmtpReplyScanner::LeadingCode(std::string_view text) noexcept {
    if (text.size() < 4) {
        return -1;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!CodeOctetFits(i, text[i])) {
            return -1;
        }
    }
    if (text[3] != ' ' && text[3] != '-' && text[3] != '\r') {
        return -1;
    }
    return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

SmtpReplyScanner::State SmtpReplyScanner::CheckLine(std::string_view text, std::size_t end,
                                                    bool whole) noexcept {
    const std::size_t length = end - line_;
    for (std::size_t i = 0; i < 3 && i < length; ++i) {
        if (!CodeOctetFits(i, text[line_ + i])) {
            return State::Malformed;
        }
    }
    if (length >= 3) {
        const std::int32_t code =
            (text[line_] - '0') * 100 + (text[line_ + 1] - '0') * 10 + (text[line_ + 2] - '0');
        if (code_ < 0) {
            code_ = code;
        } else if (code != code_) {
            return State::Malformed;
        }
    }
    if (length > 3 && text[line_ + 3] != ' ' && text[line_ + 3] != '-') {
        // A CR there is the line's end when its LF follows.
        if (!(text[line_ + 3] == '\r' && !whole && length == 4)) {
            return State::Malformed;
        }
    }
    if (whole && length < 3) {
        return State::Malformed;
    }
    // Octets already looked at are not looked at again (a partial line may have been looked at
    // past the CR that turned out to end it).
    std::size_t from = checked_ > line_ ? checked_ : line_;
    from = from < end ? from : end;
    if (text.substr(from, end - from).find('\0') != std::string_view::npos) {
        return State::Malformed;
    }
    checked_ = end;
    return State::Incomplete;
}

SmtpReplyScanner::State SmtpReplyScanner::Scan(std::string_view text) noexcept {
    while (state_ == State::Incomplete) {
        const std::size_t end = text.find("\r\n", line_);
        if (end == std::string_view::npos) {
            // The line so far must begin as a reply line does; a reply never grows this long.
            state_ =
                text.size() > kMaxLength ? State::Malformed : CheckLine(text, text.size(), false);
            break;
        }
        if (end + 2 > kMaxLength || CheckLine(text, end, true) == State::Malformed) {
            state_ = State::Malformed;
            break;
        }
        const bool last = end - line_ == 3 || text[line_ + 3] == ' ';
        line_ = end + 2;
        if (last) {
            length_ = line_;
            state_ = State::Complete;
        }
    }
    return state_;
}

} // namespace xamo
