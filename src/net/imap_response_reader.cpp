#include "net/imap_response_reader.h"

#include "platform/platform.h"

#include <cstring>
#include <new>
#include <utility>

namespace xamo {

namespace {

// Room made at once for a literal that stays in memory; a larger one grows as it comes, so that
// an announcement alone cannot make the reader take gigabytes.
constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;
// Literals from this size on are worth the large-page hint.
constexpr std::uint64_t kLargeLiteral = std::uint64_t{4} << 20;

// "* OK ...", "A1 NO ...", "+ ...": lines whose end is free text.
bool IsStatusOrContinuation(std::string_view line) {
    if (!line.empty() && line[0] == '+') {
        return true;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    std::string_view rest = line.substr(space + 1);
    const std::size_t end = rest.find_first_of(" \r\n");
    const std::string_view word = rest.substr(0, end);
    const bool untagged = space == 1 && line[0] == '*';
    return EqualsNoCase(word, "OK") || EqualsNoCase(word, "NO") || EqualsNoCase(word, "BAD") ||
           (untagged && (EqualsNoCase(word, "BYE") || EqualsNoCase(word, "PREAUTH")));
}

} // namespace

ImapResponseReader::Announcement
ImapResponseReader::LineAnnouncesLiteral(std::uint64_t& size) const noexcept {
    const std::string_view text = text_;
    std::size_t end = text.size() - 1; // the LF
    if (end > line_start_ && text[end - 1] == '\r') {
        --end;
    }
    const std::string_view line = text.substr(line_start_, end - line_start_);
    if (line.empty() || line.back() != '}') {
        return Announcement::None;
    }
    if (line_start_ == 0 && IsStatusOrContinuation(line)) {
        return Announcement::None;
    }
    std::size_t pos = line.size() - 1;
    if (pos > 0 && line[pos - 1] == '+') {
        --pos;
    }
    const std::size_t digits_end = pos;
    while (pos > 0 && line[pos - 1] >= '0' && line[pos - 1] <= '9') {
        --pos;
    }
    if (pos == digits_end || pos == 0) {
        return Announcement::None;
    }
    // "{-5}" or "{+5}": a size with a sign.
    const bool sign = (line[pos - 1] == '-' || line[pos - 1] == '+') && pos >= 2;
    const std::size_t open = sign ? pos - 2 : pos - 1;
    if (line[open] != '{') {
        return Announcement::None;
    }
    // The announcement is a token of its own: after a space, a parenthesis, the "~" of a
    // binary literal, or at the start of a line that follows a literal.
    if (open > 0 && line[open - 1] != ' ' && line[open - 1] != '(' && line[open - 1] != '~') {
        return Announcement::None;
    }
    if (open == 0 && line_start_ == 0) {
        return Announcement::None;
    }
    if (sign) {
        return Announcement::Malformed;
    }
    std::uint64_t value = 0;
    for (std::size_t i = pos; i < digits_end; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(line[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return Announcement::Malformed;
        }
        value = value * 10 + digit;
    }
    size = value;
    return Announcement::Literal;
}

void ImapResponseReader::StartLiteral(std::uint64_t size) {
    if (literals_.size() >= kMaxLiterals) {
        state_ = State::TooLarge;
        return;
    }
    ImapResponse::LiteralSpan span;
    span.offset = static_cast<std::uint32_t>(text_.size()); // kept octets fit in 32 bits
    span.size = size;
    sink_ = router_ != nullptr && size > 0 ? router_->Route(text_, size) : nullptr;
    span.diverted = sink_ != nullptr;
    if (!span.diverted) {
        if (size > kMaxKeptOctets - kept_) {
            state_ = State::TooLarge;
            return;
        }
        // Room for the rest of the response too (at least its closing ")" and CR LF), so that
        // the block is not copied into a larger one right after the literal.
        const std::uint64_t reserve = (size < kMaxReserve ? size : kMaxReserve) + 256;
        text_.reserve(text_.size() + static_cast<std::size_t>(reserve));
        if (reserve >= kLargeLiteral) {
            platform::AdviseLargeBlock(&text_[0] + text_.size(), text_.capacity() - text_.size());
        }
    }
    literals_.push_back(span);
    literal_left_ = size;
    line_start_ = text_.size();
}

std::size_t ImapResponseReader::Feed(const char* data, std::size_t length) noexcept {
    std::size_t taken = 0;
    try {
        while (taken < length && state_ == State::Incomplete) {
            const std::size_t available = length - taken;
            if (literal_left_ > 0) {
                const std::size_t count =
                    literal_left_ < available ? static_cast<std::size_t>(literal_left_) : available;
                if (sink_ != nullptr) {
                    if (!sink_->Write(data + taken, count)) {
                        state_ = State::SinkFailed;
                        return taken;
                    }
                } else {
                    text_.append(data + taken, count);
                    kept_ += count;
                }
                taken += count;
                received_ += count;
                literal_left_ -= count;
                if (literal_left_ == 0) {
                    sink_ = nullptr;
                    line_start_ = text_.size();
                }
                continue;
            }
            const void* found = std::memchr(data + taken, '\n', available);
            const std::size_t count =
                found != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(found) - (data + taken)) + 1
                    : available;
            if (count > kMaxLineOctets - line_octets_ || count > kMaxKeptOctets - kept_) {
                state_ = State::TooLarge;
                return taken;
            }
            text_.append(data + taken, count);
            line_octets_ += count;
            kept_ += count;
            taken += count;
            received_ += count;
            if (found == nullptr) {
                continue;
            }
            std::uint64_t size = 0;
            switch (LineAnnouncesLiteral(size)) {
            case Announcement::Literal:
                StartLiteral(size);
                break;
            case Announcement::Malformed:
                state_ = State::Malformed;
                break;
            case Announcement::None:
                state_ = State::Complete;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        state_ = State::NoMemory;
    }
    return taken;
}

bool ImapResponseReader::TakeResponse(ImapResponse& response) {
    if (state_ != State::Complete) {
        return false;
    }
    std::string text = std::move(text_);
    std::vector<ImapResponse::LiteralSpan> literals = std::move(literals_);
    Reset();
    if (response.Parse(std::move(text), std::move(literals))) {
        return true;
    }
    if (response.GetFault() == ImapResponse::Fault::BadNumber) {
        state_ = State::Malformed;
    } else if (response.GetFault() == ImapResponse::Fault::TooManyValues) {
        state_ = State::TooLarge;
    }
    return false;
}

void ImapResponseReader::Reset() noexcept {
    state_ = State::Incomplete;
    text_.clear();
    literals_.clear();
    line_start_ = 0;
    line_octets_ = 0;
    kept_ = 0;
    received_ = 0;
    literal_left_ = 0;
    sink_ = nullptr;
}

} // namespace xamo
