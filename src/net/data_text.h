// DataText: the text of an SMTP data phase, made block by block as it is sent, from a message
// text in memory or from a file read in windows: every bare CR and every bare LF becomes CR LF,
// every line that begins with "." gets a second one, the text is ended with CR LF if it does not
// end with one, and the terminator line "." follows. Only one block and (for a file) one window
// are held at a time; whole runs of lines between the changes are copied at once. A text ends at
// its first zero octet, as a NUL-terminated text would.
#pragma once

#include "net/connection.h"
#include "platform/platform.h"

#include <cstddef>
#include <string_view>

namespace xamo {

class DataText final : public Connection::SendSource {
public:
    // Octets of a file read at a time.
    static constexpr std::size_t kWindowSize = 64 * 1024;

    // A text in memory; `block` holds Connection::kBlockSize octets.
    DataText(std::string_view text, char* block) noexcept;
    // An open file read from its current position through `window` (`window_size` octets, at
    // least 2; kWindowSize is the size to use).
    DataText(platform::File& file, char* window, std::size_t window_size, char* block) noexcept;

    // Given the message text piece by piece while Measure walks it: the data text without the
    // dots it adds and without its terminator line, which is what a signature covers.
    class TextObserver {
    public:
        virtual void Take(std::string_view piece) noexcept = 0;

    protected:
        ~TextObserver() = default;
    };

    // The length of the whole data text. For a text in memory it is found by walking a copy of
    // this source; a file is read to its end, so measure with a source of its own.
    std::size_t Measure(TextObserver* observer = nullptr) noexcept;
    // After Measure: the dots it added in front of lines, and whether the text holds an octet of
    // 128 or more.
    std::size_t StuffedDots() const noexcept { return stuffed_; }
    bool HasEightBit() const noexcept { return eight_bit_; }
    // Whether the text stopped at a zero octet before the end of its source (for a file, known
    // once the file has been read that far).
    bool StopsAtZero() const noexcept { return stops_at_zero_; }

    // For a file: the length Measure gave. The terminator line is then made only when the text
    // has come to exactly that length, so a file that changed on the way can never end the
    // data phase with a cut message.
    void ExpectTotal(std::size_t total) noexcept { expected_ = total; }

    // The next `count` octets, or null when the text ran out first (a file that could not be
    // read, or that changed after it was measured).
    const char* Next(std::size_t count) override;
    // Whether every octet of the text, terminator line included, has been handed out.
    bool Finished() const noexcept { return phase_ == Phase::Done && piece_length_ == 0; }

    // Whether reading the file failed (or it ended before the length measured).
    bool ReadFailed() const noexcept { return read_failed_; }

private:
    enum class Phase { LineStart, Run, Break, Tail, Terminator, Done };

    // The total length of the pieces that remain.
    std::size_t Walk(TextObserver* observer) noexcept;
    // The next line break (CR or LF) at or after `p`, or end_.
    const char* FindBreak(const char* p) const noexcept;
    // Reads more of the file into the window, keeping the octets not yet used. False at the end
    // of the text (or on a read failure).
    bool Refill() noexcept;
    // The next piece of the data text: a run of the message text or an inserted one.
    bool NextPiece(const char*& data, std::size_t& length) noexcept;

    const char* next_;
    const char* end_;
    char* block_;
    platform::File* file_ = nullptr;
    char* window_ = nullptr;
    std::size_t window_size_ = 0;
    bool final_ = true; // the window holds the rest of the text
    bool read_failed_ = false;
    Phase phase_ = Phase::LineStart;
    bool ends_with_break_ = false;
    const char* piece_ = nullptr;
    std::size_t piece_length_ = 0;
    std::size_t produced_ = 0; // octets of the pieces made so far
    std::size_t expected_ = static_cast<std::size_t>(-1);
    std::size_t stuffed_ = 0;
    bool eight_bit_ = false;
    bool stops_at_zero_ = false;
    bool added_ = false; // the last piece is an added dot or the terminator line
};

} // namespace xamo
