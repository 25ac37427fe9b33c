#include "net/data_text.h"

#include "core/byte_search.h"

#include "net/smtp_extensions.h"

#include <cstring>

namespace xamo {

DataText::DataText(std::string_view text, char* block) noexcept
    : next_(text.data()), end_(text.data() + text.size()), block_(block) {
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    if (nul != nullptr) {
        end_ = static_cast<const char*>(nul);
        stops_at_zero_ = true;
    }
}

DataText::DataText(platform::File& file, char* window, std::size_t window_size,
                   char* block) noexcept
    : next_(window), end_(window), block_(block), file_(&file), window_(window),
      window_size_(window_size), final_(false) {}

std::size_t DataText::Measure(TextObserver* observer) noexcept {
    if (file_ == nullptr) {
        DataText walker(*this);
        const std::size_t total = walker.Walk(observer);
        stuffed_ = walker.stuffed_;
        eight_bit_ = walker.eight_bit_;
        return total;
    }
    return Walk(observer);
}

std::size_t DataText::Walk(TextObserver* observer) noexcept {
    std::size_t total = 0;
    const char* data = nullptr;
    std::size_t length = 0;
    while (NextPiece(data, length)) {
        total += length;
        eight_bit_ = eight_bit_ || HasEightBitOctet(std::string_view(data, length));
        if (observer != nullptr && !added_) {
            observer->Take(std::string_view(data, length));
        }
        added_ = false;
    }
    return total;
}

const char* DataText::Next(std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        if (piece_length_ == 0 && !NextPiece(piece_, piece_length_)) {
            // A text in memory cannot run out (its total was measured from the same pieces);
            // a file that did has changed or could not be read.
            read_failed_ = true;
            return nullptr;
        }
        const std::size_t take = piece_length_ < count - filled ? piece_length_ : count - filled;
        std::memcpy(block_ + filled, piece_, take);
        filled += take;
        piece_ += take;
        piece_length_ -= take;
    }
    return block_;
}

const char* DataText::FindBreak(const char* p) const noexcept {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end_ - p));
    const char* limit = lf != nullptr ? static_cast<const char*>(lf) : end_;
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(limit - p));
    return cr != nullptr ? static_cast<const char*>(cr) : limit;
}

bool DataText::Refill() noexcept {
    if (final_) {
        return false;
    }
    // At most one octet (a CR waiting for what follows it) is carried over.
    const std::size_t kept = static_cast<std::size_t>(end_ - next_);
    std::memmove(window_, next_, kept);
    std::size_t got = 0;
    if (!file_->Read(window_ + kept, window_size_ - kept, got)) {
        read_failed_ = true;
        got = 0;
    }
    next_ = window_;
    end_ = window_ + kept + got;
    const void* nul = got == 0 ? nullptr : std::memchr(window_ + kept, '\0', got);
    if (nul != nullptr) {
        end_ = static_cast<const char*>(nul);
        stops_at_zero_ = true;
    }
    final_ = got == 0 || nul != nullptr;
    return got > 0 || kept > 0;
}

bool DataText::NextPiece(const char*& data, std::size_t& length) noexcept {
    for (;;) {
        if (read_failed_) {
            return false;
        }
        switch (phase_) {
        case Phase::LineStart:
            if (next_ == end_ && !Refill()) {
                if (read_failed_) {
                    return false;
                }
                phase_ = Phase::Tail;
                continue;
            }
            if (next_ == end_) {
                continue;
            }
            phase_ = Phase::Run;
            if (*next_ == '.') {
                data = ".";
                length = 1;
                produced_ += length;
                ++stuffed_;
                added_ = true;
                return true;
            }
            continue;
        case Phase::Run: {
            // Lines ended by CR LF are passed on as they stand, up to the next line that begins
            // with ".", the next bare CR or LF, the end of the window or the end.
            const char* run = next_;
            const char* p = next_;
            for (;;) {
                const char* q = FindBreak(p);
                if (q == end_) {
                    if (p != end_) {
                        ends_with_break_ = false;
                    }
                    next_ = end_;
                    phase_ = final_ ? Phase::Tail : Phase::Run;
                    break;
                }
                if (*q == '\r' && q + 1 == end_ && !final_) {
                    // Whether this CR has its LF shows in the next window.
                    next_ = q;
                    phase_ = Phase::Run;
                    break;
                }
                if (*q == '\r' && q + 1 < end_ && q[1] == '\n') {
                    p = q + 2;
                    ends_with_break_ = true;
                    if (p == end_ || *p == '.') {
                        next_ = p;
                        phase_ = Phase::LineStart;
                        break;
                    }
                    continue;
                }
                // A bare CR or LF: the run stops before it and CR LF takes its place.
                next_ = q;
                phase_ = Phase::Break;
                break;
            }
            if (next_ == run) {
                // Nothing left in the window (or only a CR waiting for what follows): read on.
                if (phase_ == Phase::Run && !Refill()) {
                    if (read_failed_) {
                        return false;
                    }
                    phase_ = Phase::Tail;
                }
                continue;
            }
            data = run;
            length = static_cast<std::size_t>(next_ - run);
            produced_ += length;
            return true;
        }
        case Phase::Break:
            ++next_;
            ends_with_break_ = true;
            phase_ = Phase::LineStart;
            data = "\r\n";
            length = 2;
            produced_ += length;
            return true;
        case Phase::Tail: {
            const std::size_t tail = (ends_with_break_ ? 0 : 2) + 3;
            if (expected_ != static_cast<std::size_t>(-1) && produced_ + tail != expected_) {
                read_failed_ = true; // the file is not the one measured
                return false;
            }
            phase_ = Phase::Terminator;
            if (!ends_with_break_) {
                data = "\r\n";
                length = 2;
                produced_ += length;
                return true;
            }
            continue;
        }
        case Phase::Terminator:
            phase_ = Phase::Done;
            data = ".\r\n";
            length = 3;
            produced_ += length;
            added_ = true;
            return true;
        case Phase::Done:
            return false;
        }
    }
}

} // namespace xamo
