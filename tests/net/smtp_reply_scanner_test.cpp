// The SMTP reply scanner: a reply is read line by line, and the outcome never depends on where
// the text is split.
#include "net/smtp_reply_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {
namespace {

// ---- The scanner: the outcome never depends on where the text is split ------------------------

struct ScanCase {
    std::string text;
    SmtpReplyScanner::State state;
    std::size_t length;
    std::int32_t code;
};

SmtpReplyScanner::State ScanInPieces(std::string_view text, std::size_t first, std::size_t second,
                                     SmtpReplyScanner& scanner) {
    SmtpReplyScanner::State state = scanner.Scan(text.substr(0, first));
    if (state == SmtpReplyScanner::State::Incomplete) {
        state = scanner.Scan(text.substr(0, second));
    }
    if (state == SmtpReplyScanner::State::Incomplete) {
        state = scanner.Scan(text);
    }
    return state;
}

TEST(SmtpReplyScannerTest, EverySplitGivesTheSameOutcome) {
    using State = SmtpReplyScanner::State;
    const ScanCase cases[] = {
        {"250 ok\r\n", State::Complete, 8, 250},
        {"250\r\n", State::Complete, 5, 250},
        {"250-a\r\n250-b\r\n250 c\r\nnext", State::Complete, 21, 250},
        {"250-a\r\n250 c", State::Incomplete, 0, 250},
        {"250-accepted\r\n550 5.7.1 rejected\r\n", State::Malformed, 0, 250},
        {"2500 ok\r\n", State::Malformed, 0, 250},
        {"250x ok\r\n", State::Malformed, 0, 250},
        {"22 hi\r\n", State::Malformed, 0, -1},
        {"25\r\n", State::Malformed, 0, -1},
        {"199 no\r\n", State::Malformed, 0, -1},
        {"250\r\r\n", State::Malformed, 0, 250},
        {std::string("250 a\0b\r\n", 9), State::Malformed, 0, 250},
        {std::string("250-a\r\n\0", 8), State::Malformed, 0, 250},
        // What follows a complete reply is not part of it, even where a block split its CR LF.
        {std::string("223\r\n\0\r", 7), State::Complete, 5, 223},
    };
    for (const ScanCase& c : cases) {
        const std::string& text = c.text;
        for (std::size_t first = 0; first <= text.size(); ++first) {
            for (std::size_t second = first; second <= text.size(); ++second) {
                SmtpReplyScanner scanner;
                EXPECT_EQ(ScanInPieces(text, first, second, scanner), c.state)
                    << text << " split at " << first << ", " << second;
                if (c.state == State::Complete) {
                    EXPECT_EQ(scanner.Length(), c.length) << text;
                    EXPECT_EQ(scanner.Code(), c.code) << text;
                }
            }
        }
    }
}

TEST(SmtpReplyScannerTest, ReplyPastTheLimitIsMalformed) {
    std::string text;
    while (text.size() <= SmtpReplyScanner::kMaxLength) {
        text += "250-a line of an endless reply\r\n";
    }
    SmtpReplyScanner scanner;
    EXPECT_EQ(scanner.Scan(text), SmtpReplyScanner::State::Malformed);
    std::string line = "250 " + std::string(SmtpReplyScanner::kMaxLength, 'x');
    SmtpReplyScanner other;
    EXPECT_EQ(other.Scan(line), SmtpReplyScanner::State::Malformed);
}

} // namespace
} // namespace xamo
