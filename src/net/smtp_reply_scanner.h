// SmtpReplyScanner: finds where an SMTP reply ends in the text received so far, and whether it is
// a reply at all (RFC 5321 section 4.2). Every line is a three-digit code, first digit 2 to 5,
// then a space (the last line), a hyphen (more lines follow) or the line's end (the last line);
// every line of one reply carries the same code. A line that breaks these rules, holds a NUL, or
// a reply that grows past kMaxLength is malformed: nothing after it can be matched to a command.
// The scan resumes where the previous one stopped, so feeding a reply in any pieces gives the
// same outcome as feeding it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xamo {

class SmtpReplyScanner {
public:
    // More than any reply holds (an EHLO reply is a few hundred octets; RFC 5321 lines at most
    // 512 each).
    static constexpr std::size_t kMaxLength = 1024 * 1024;

    enum class State { Incomplete, Complete, Malformed };

    // Scans `text`, the reply so far from its first octet; each call's text must begin with the
    // previous call's. Complete: Length() octets of `text` are the reply (anything after them
    // is not part of it).
    State Scan(std::string_view text) noexcept;
    // The reply's length, once complete.
    std::size_t Length() const noexcept { return length_; }
    // The code of the reply's lines, once its first three octets have been seen; -1 before.
    std::int32_t Code() const noexcept { return code_; }

    // The code a text's first line begins with, when it begins as a reply line does (three
    // digits, the first from 2 to 5, then a space, a hyphen or CR); -1 otherwise.
    static std::int32_t LeadingCode(std::string_view text) noexcept;

private:
    // Checks the octets of the line at line_ that have come, up to `end` (its CR LF, or the
    // text's end); Malformed, or Incomplete while they fit.
    State CheckLine(std::string_view text, std::size_t end, bool whole) noexcept;

    std::size_t line_ = 0;    // the start of the first line not yet whole
    std::size_t checked_ = 0; // octets before this hold no NUL
    std::size_t length_ = 0;
    std::int32_t code_ = -1;
    State state_ = State::Incomplete;
};

} // namespace xamo
