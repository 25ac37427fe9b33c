// Feeds arbitrary octets as SMTP and POP3 replies, once whole and once in pieces whose sizes
// the input picks, as the blocks of a connection would bring them, and checks that the pieces
// never change the outcome: for SMTP whether the reply is complete, malformed or still coming,
// its length and code; for POP3 where the reply ends, whether its status line is positive, the
// entries of a LIST or UIDL listing read from it, and the message text of a RETR.
#include "net/pop3_session.h"
#include "net/smtp_reply_scanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The sizes of the pieces: each octet of `sizes` is the next piece's size (1 to 64), over and
// over; no sizes at all bring the text whole.
class Pieces {
public:
    Pieces(std::string_view text, std::string_view sizes) : text_(text), sizes_(sizes) {}
    // The length of the text brought so far after the next piece.
    std::size_t Next() {
        if (sizes_.empty()) {
            brought_ = text_.size();
        } else {
            const std::size_t size =
                1 + static_cast<unsigned char>(sizes_[turn_++ % sizes_.size()]) % 64;
            brought_ = brought_ + size < text_.size() ? brought_ + size : text_.size();
        }
        return brought_;
    }
    bool Done() const { return brought_ == text_.size(); }

private:
    std::string_view text_;
    std::string_view sizes_;
    std::size_t brought_ = 0;
    std::size_t turn_ = 0;
};

struct SmtpOutcome {
    SmtpReplyScanner::State state;
    std::size_t length;
    std::int32_t code;
};

SmtpOutcome ReadSmtp(std::string_view text, std::string_view sizes) {
    Pieces pieces(text, sizes);
    SmtpReplyScanner scanner;
    SmtpReplyScanner::State state = SmtpReplyScanner::State::Incomplete;
    while (state == SmtpReplyScanner::State::Incomplete && !pieces.Done()) {
        state = scanner.Scan(text.substr(0, pieces.Next()));
    }
    SmtpOutcome outcome{state, 0, -1};
    if (state == SmtpReplyScanner::State::Complete) {
        outcome.length = scanner.Length();
        outcome.code = scanner.Code();
        Check(SmtpReplyScanner::LeadingCode(text) == outcome.code);
        Check(outcome.length >= 5 && outcome.length <= text.size());
        Check(text.substr(outcome.length - 2, 2) == "\r\n");
    }
    return outcome;
}

// +OK in any case after any spaces: what ends a multi-line read early when it is missing.
bool BeginsPositive(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start != std::string_view::npos && line.size() - start >= 3 && line[start] == '+' &&
           (line[start + 1] | 0x20) == 'o' && (line[start + 2] | 0x20) == 'k';
}

// Where a POP3 multi-line read ends: the block in which the closing line arrived, or the
// block that completed a negative first line. npos: the reply never ended.
std::size_t Pop3ReplyEnd(std::string_view text, std::string_view sizes) {
    Pieces pieces(text, sizes);
    const std::string_view closing = "\r\n.\r\n";
    bool first_line_seen = false;
    while (!pieces.Done()) {
        const std::size_t brought = pieces.Next();
        const std::string_view got = text.substr(0, brought);
        if (got.find(closing) != std::string_view::npos) {
            return brought;
        }
        if (!first_line_seen && got.find("\r\n") != std::string_view::npos) {
            first_line_seen = true;
            if (!BeginsPositive(got.substr(0, got.find("\r\n")))) {
                return brought;
            }
        }
    }
    return std::string_view::npos;
}

struct Pop3Outcome {
    bool ended = false;
    bool positive = false;
    EmailResult sizes_result = EmailResult::Success;
    std::vector<Pop3MessageSizeEntry> sizes;
    EmailResult ids_result = EmailResult::Success;
    std::vector<Pop3MessageIdEntry> ids;
    std::string message;
};

Pop3Outcome ReadPop3(std::string_view input, std::string_view sizes) {
    Pop3Outcome outcome;
    const std::size_t end = Pop3ReplyEnd(input, sizes);
    if (end == std::string_view::npos) {
        return outcome;
    }
    outcome.ended = true;
    const std::string_view reply = input.substr(0, end);
    outcome.positive = Pop3Session::IsPositiveStatusLine(reply.substr(0, reply.find("\r\n")));
    if (!outcome.positive) {
        return outcome;
    }
    const std::int32_t lines = Pop3Session::CountListingLines(reply);
    Check(lines >= 0);
    if (lines > 0 && lines <= 4096) {
        outcome.sizes.resize(static_cast<std::size_t>(lines));
        outcome.sizes_result = Pop3Session::ReadSizeListing(reply, outcome.sizes.data(), lines);
        if (outcome.sizes_result != EmailResult::Success) {
            outcome.sizes.clear();
        }
        outcome.ids.resize(static_cast<std::size_t>(lines));
        outcome.ids_result = Pop3Session::ReadIdListing(reply, outcome.ids.data(), lines);
        if (outcome.ids_result != EmailResult::Success) {
            outcome.ids.clear();
        }
        for (const Pop3MessageIdEntry& entry : outcome.ids) {
            Check(entry.message_number >= 1);
            Check(std::strlen(entry.unique_id) <= Pop3Session::kMaxUniqueId);
        }
    }
    std::string whole(reply);
    std::size_t start = 0;
    const std::size_t stop = Pop3Session::TakeMessageText(whole, start);
    Check(start <= stop && stop <= whole.size());
    outcome.message = whole.substr(start, stop - start);
    return outcome;
}

bool SameIds(const std::vector<Pop3MessageIdEntry>& a, const std::vector<Pop3MessageIdEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].message_number != b[i].message_number ||
            std::strcmp(a[i].unique_id, b[i].unique_id) != 0) {
            return false;
        }
    }
    return true;
}

bool SameSizes(const std::vector<Pop3MessageSizeEntry>& a,
               const std::vector<Pop3MessageSizeEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].message_number != b[i].message_number || a[i].size != b[i].size) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first octet says how many of the next octets are piece sizes; the rest is the reply.
    const std::size_t count = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const std::string_view sizes(reinterpret_cast<const char*>(data + 1), count);
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

    const SmtpOutcome smtp_whole = ReadSmtp(text, std::string_view());
    const SmtpOutcome smtp_pieces = ReadSmtp(text, sizes);
    Check(smtp_whole.state == smtp_pieces.state);
    Check(smtp_whole.length == smtp_pieces.length);
    Check(smtp_whole.code == smtp_pieces.code);

    const Pop3Outcome pop3_whole = ReadPop3(text, std::string_view());
    const Pop3Outcome pop3_pieces = ReadPop3(text, sizes);
    Check(pop3_whole.ended == pop3_pieces.ended);
    Check(pop3_whole.positive == pop3_pieces.positive);
    Check(pop3_whole.sizes_result == pop3_pieces.sizes_result);
    Check(SameSizes(pop3_whole.sizes, pop3_pieces.sizes));
    Check(pop3_whole.ids_result == pop3_pieces.ids_result);
    Check(SameIds(pop3_whole.ids, pop3_pieces.ids));
    Check(pop3_whole.message == pop3_pieces.message);
    return 0;
}
