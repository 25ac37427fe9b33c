#include "compose/base64_file_reader.h"

#include <cstring>

namespace xamo {

namespace {

// Octets read and encoded at a time: whole lines of 57 octets.
constexpr std::size_t kLineOctets = 57;
constexpr std::size_t kSliceOctets = kLineOctets * 2048;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the base64 of `length` octets (at most one line's worth) to `out`.
char* EncodeLine(const unsigned char* in, std::size_t length, char* out) noexcept {
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) |
                                std::uint32_t(in[i + 2]);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (two ? std::uint32_t(in[i + 1]) << 8 : 0);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
}

} // namespace

std::uint64_t Base64FileReader::EncodedSize(std::uint64_t size) noexcept {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t characters = (size + 2) / 3 * 4;
    const std::uint64_t lines = (characters + 75) / 76;
    return characters + 2 * (lines - 1);
}

bool Base64FileReader::Open(const std::string& path, std::uint64_t size) noexcept {
    open_ = false;
    std::uint64_t now = 0;
    if (!file_.OpenUtf8(path.c_str(), platform::File::Mode::Read) || !file_.Size(now) ||
        now != size) {
        return false;
    }
    size_ = size;
    done_ = 0;
    encoded_at_ = 0;
    try {
        raw_.resize(kSliceOctets);
        encoded_.clear();
        encoded_.reserve(2 + kSliceOctets / kLineOctets * 78);
    } catch (...) {
        return false;
    }
    open_ = true;
    return true;
}

bool Base64FileReader::NextSlice() noexcept {
    const std::size_t want =
        size_ - done_ < kSliceOctets ? static_cast<std::size_t>(size_ - done_) : kSliceOctets;
    std::size_t filled = 0;
    while (filled < want) {
        std::size_t got = 0;
        if (!file_.Read(&raw_[filled], want - filled, got) || got == 0) {
            return false; // shrank, or cannot be read
        }
        filled += got;
    }
    // Every slice is whole lines but the last, so that the slices joined by line breaks are the
    // text of the whole file.
    encoded_.resize(2 + kSliceOctets / kLineOctets * 78);
    char* out = &encoded_[0];
    if (done_ > 0) {
        *out++ = '\r';
        *out++ = '\n';
    }
    const auto* in = reinterpret_cast<const unsigned char*>(raw_.data());
    for (std::size_t at = 0; at < filled; at += kLineOctets) {
        if (at > 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
        const std::size_t line = filled - at < kLineOctets ? filled - at : kLineOctets;
        out = EncodeLine(in + at, line, out);
    }
    encoded_.resize(static_cast<std::size_t>(out - encoded_.data()));
    encoded_at_ = 0;
    done_ += filled;
    if (done_ == size_) {
        // A file that grew since it was added no longer holds what was added.
        char extra = 0;
        std::size_t got = 0;
        if (!file_.Read(&extra, 1, got) || got != 0) {
            return false;
        }
    }
    return true;
}

bool Base64FileReader::Read(char* buffer, std::size_t capacity, std::size_t& got) noexcept {
    got = 0;
    if (!open_) {
        return false;
    }
    while (got < capacity) {
        if (encoded_at_ == encoded_.size()) {
            if (done_ == size_) {
                break;
            }
            if (!NextSlice()) {
                open_ = false;
                return false;
            }
        }
        std::size_t take = encoded_.size() - encoded_at_;
        if (take > capacity - got) {
            take = capacity - got;
        }
        std::memcpy(buffer + got, encoded_.data() + encoded_at_, take);
        encoded_at_ += take;
        got += take;
    }
    return true;
}

} // namespace xamo
