// FileData: a file read whole into memory for an attachment, with its encoded form while the
// serializer writes it.
#pragma once

#include "core/field_text.h"
#include "core/text_buffer.h"

#include <cstdint>

namespace xamo {

class FileData {
public:
    enum class Mode { Base64 = 1, QuotedPrintable = 2 };

    // Releases what the record held, then reads the file. False when the path is null or the
    // file cannot be opened, sized or read (the record is then empty).
    bool LoadFile(const char* path) noexcept;
    // Encodes the data into the encoded text (base64 with line breaks, or binary
    // quoted-printable); no data gives no encoded text. With release_data the data is dropped
    // afterwards. False when the encoded text cannot be allocated.
    bool EncodeData(Mode mode, bool release_data) noexcept;
    void Clear() noexcept;

    const char* Path() const noexcept { return path_.Chars(); }
    const char* FileName() const noexcept { return file_name_.Chars(); }
    // The file's octets; null for an empty file.
    const char* Data() const noexcept { return data_.Chars(); }
    std::uint32_t Size() const noexcept { return data_.Length(); }
    FieldText& Encoded() noexcept { return encoded_; }
    void ReleaseEncoded() noexcept { encoded_.Release(); }

private:
    TextBuffer path_;
    TextBuffer file_name_;
    TextBuffer data_;
    FieldText encoded_;
};

// The last component of a path by the Windows rules (a drive and colon, backslash or slash as
// separators), at most 511 characters.
TextBuffer FileNameOfPath(const char* path) noexcept;

} // namespace xamo
