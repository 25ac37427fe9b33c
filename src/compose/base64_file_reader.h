// Base64FileReader: the base64 text of a file (line breaks every 76 characters, none after the
// last line), made a piece at a time as the file is read, so that a file of any size is encoded
// straight to where the message goes with a few blocks of memory. The file must still hold the
// octets it held when it was added: one that vanished, shrank or grew fails the read.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace xamo {

class Base64FileReader {
public:
    // The characters of the base64 text of `size` octets.
    static std::uint64_t EncodedSize(std::uint64_t size) noexcept;

    // Opens the file at the UTF-8 `path`; false when it cannot be opened or its size is no
    // longer `size`.
    bool Open(const std::string& path, std::uint64_t size) noexcept;
    // Up to `capacity` characters of the text into `buffer`; `got` 0 at its end. False when the
    // file cannot be read, or holds fewer or more octets than it was opened with.
    bool Read(char* buffer, std::size_t capacity, std::size_t& got) noexcept;

private:
    // Reads and encodes the next slice of the file into `encoded_`.
    bool NextSlice() noexcept;

    platform::File file_;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0; // octets read
    std::string raw_;
    std::string encoded_;
    std::size_t encoded_at_ = 0;
    bool open_ = false;
};

} // namespace xamo
