// Pop3Session: a retrieved message streamed into a file.
#include "net/pop3_session.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace xamo {

namespace {

// Takes a RETR reply apart as its blocks come: the status line first, then the message, whose
// lines lose the first "." of a leading "..", up to the line holding a single "." (the status
// line's CR LF counts as the end of a line before it). The octets kept go to `out`, a buffer
// that is written to the file whenever it fills.
class RetrievedText {
public:
    static constexpr std::size_t kOutSize = 64 * 1024;

    RetrievedText(platform::File& file, char* out) noexcept : file_(file), out_(out) {}

    // Takes the next octets; true once the closing line has come.
    bool Take(const char* data, std::size_t length) noexcept {
        std::size_t i = 0;
        if (!status_done_) {
            i = TakeStatus(data, length);
            if (!status_done_) {
                return false;
            }
        }
        while (i < length && !done_) {
            const char c = data[i];
            if (dot_cr_) {
                // "." CR at the start of a line: the closing line when LF follows.
                dot_cr_ = false;
                if (c == '\n') {
                    done_ = true;
                    break;
                }
                Emit(".", 1);
                cr_ = false;
                EmitRun(data, i, length, "\r");
                continue;
            }
            if (dot_) {
                dot_ = false;
                if (c == '\r') {
                    dot_cr_ = true;
                    ++i;
                    continue;
                }
                if (c != '.') {
                    Emit(".", 1); // not stuffed: the dot stays
                }
                // ".." loses its first dot; the second is an ordinary octet.
                EmitRun(data, i, length, nullptr);
                continue;
            }
            if (line_start_ && c == '.') {
                line_start_ = false;
                dot_ = true;
                ++i;
                continue;
            }
            EmitRun(data, i, length, nullptr);
        }
        return done_;
    }

    bool StatusDone() const noexcept { return status_done_; }
    bool StatusTooLong() const noexcept { return !status_done_ && status_.size() >= kMaxStatus; }
    const std::string& Status() const noexcept { return status_; }
    // Whether writing failed; the octets are then dropped until the end.
    bool WriteFailed() const noexcept { return write_failed_; }
    // Writes what is buffered. False when writing failed (now or before).
    bool Flush() noexcept {
        if (!write_failed_ && used_ > 0 && !file_.Write(out_, used_)) {
            write_failed_ = true;
        }
        used_ = 0;
        return !write_failed_;
    }

private:
    // A status line longer than this is not one: the reply is refused.
    static constexpr std::size_t kMaxStatus = 4096;

    // The status line, up to its CR LF; returns where the message begins in `data`.
    std::size_t TakeStatus(const char* data, std::size_t length) noexcept {
        for (std::size_t i = 0; i < length; ++i) {
            if (status_.size() >= kMaxStatus) {
                return length;
            }
            status_ += data[i];
            if (data[i] == '\n' && status_.size() >= 2 && status_[status_.size() - 2] == '\r') {
                status_done_ = true;
                return i + 1;
            }
        }
        return length;
    }

    // Emits `prefix` (when given) and the octets from `i` through the next LF (or to the end of
    // the data), noting whether the LF ended a line; advances `i`.
    void EmitRun(const char* data, std::size_t& i, std::size_t length,
                 const char* prefix) noexcept {
        if (prefix != nullptr) {
            Emit(prefix, std::strlen(prefix));
            cr_ = true;
        }
        const void* lf = std::memchr(data + i, '\n', length - i);
        const std::size_t end =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1
                          : length;
        Emit(data + i, end - i);
        if (lf != nullptr) {
            line_start_ = end - i >= 2 ? data[end - 2] == '\r' : cr_;
            cr_ = false;
        } else {
            line_start_ = false;
            cr_ = end > i && data[end - 1] == '\r';
        }
        i = end;
    }

    void Emit(const char* data, std::size_t length) noexcept {
        if (write_failed_ || length == 0) {
            return;
        }
        if (used_ + length > kOutSize) {
            Flush();
            if (length >= kOutSize) {
                if (!write_failed_ && !file_.Write(data, length)) {
                    write_failed_ = true;
                }
                return;
            }
        }
        std::memcpy(out_ + used_, data, length);
        used_ += length;
    }

    platform::File& file_;
    char* out_;
    std::size_t used_ = 0;
    std::string status_;
    bool status_done_ = false;
    bool line_start_ = true; // the status line's CR LF ends a line
    bool cr_ = false;        // the last octet taken was a CR
    bool dot_ = false;       // a "." began the line, what follows decides
    bool dot_cr_ = false;    // "." CR began the line
    bool done_ = false;
    bool write_failed_ = false;
};

} // namespace

bool Pop3Session::SaveMessage(std::int32_t number, bool header_only, const char* path,
                              bool overwrite, bool keep_partial, bool with_progress) {
    if (!CheckCommand(&number)) {
        return false;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    std::unique_ptr<char[]> out(new (std::nothrow) char[RetrievedText::kOutSize]);
    if (block == nullptr || out == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    platform::File file;
    if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                   : platform::File::Mode::CreateNew)) {
        return Fail(EmailResult::FileWriteFailed);
    }
    // Whatever ends the transfer early leaves no partial file, unless the caller keeps it.
    auto give_up = [&](EmailResult code) {
        if (keep_partial) {
            file.Close();
        } else {
            platform::DiscardWrittenFile(file, path);
        }
        return Fail(code);
    };
    char command[32];
    std::snprintf(command, sizeof command, header_only ? "TOP %d 0\r\n" : "RETR %d\r\n",
                  static_cast<int>(number));
    if (!SendText(command, false)) {
        return give_up(LastError());
    }
    Reply().Release();
    RetrievedText text(file, out.get());
    std::size_t received = 0;
    for (;;) {
        std::size_t got = 0;
        if (!ReceiveReplyBlock(block.get(), kBlockSize, got, with_progress, received)) {
            text.Flush();
            return give_up(LastError());
        }
        received += got;
        const bool done = text.Take(block.get(), got);
        if (text.StatusTooLong() ||
            (text.StatusDone() && text.Status().find('\0') != std::string::npos)) {
            // No status line (too long, or one holding a NUL): the message that follows is
            // not read, so the connection is closed rather than left out of step.
            CloseOutOfStep(EmailResult::UnexpectedReply);
            return give_up(EmailResult::UnexpectedReply);
        }
        if (text.StatusDone() && !IsPositiveStatusLine(text.Status())) {
            // No message follows a refusal; it stays readable as the last reply.
            Reply() = TextBuffer(text.Status().data(), text.Status().size());
            return give_up(EmailResult::UnexpectedReply);
        }
        if (done) {
            break;
        }
    }
    ReportReceived(with_progress, received);
    if (!text.Flush()) {
        return give_up(EmailResult::FileWriteFailed);
    }
    file.Close();
    return true;
}

} // namespace xamo
