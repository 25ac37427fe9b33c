#include "compose/file_data.h"

#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "platform/platform.h"

#include <cstring>

namespace xamo {

namespace {
constexpr std::size_t kMaxFileName = 511;
}

TextBuffer FileNameOfPath(const char* path) noexcept {
    if (path == nullptr) {
        return TextBuffer();
    }
    const char* start = path;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':') {
        start = path + 2;
    }
    for (const char* p = start; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            start = p + 1;
        }
    }
    std::size_t length = std::strlen(start);
    return TextBuffer(start, length > kMaxFileName ? kMaxFileName : length);
}

void FileData::Clear() noexcept {
    path_.Release();
    file_name_.Release();
    data_.Release();
    encoded_.Release();
}

bool FileData::LoadFile(const char* path) noexcept {
    Clear();
    if (path == nullptr) {
        return false;
    }
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        return false;
    }
    std::uint64_t size = 0;
    if (!file.Size(size) || size >= UINT32_MAX) {
        return false;
    }
    if (size > 0) {
        if (!data_.Allocate(static_cast<std::size_t>(size))) {
            return false;
        }
        std::size_t done = 0;
        while (done < size) {
            std::size_t got = 0;
            if (!file.Read(data_.Data() + done, static_cast<std::size_t>(size) - done, got) ||
                got == 0) {
                Clear();
                return false;
            }
            done += got;
        }
    }
    file.Close();
    path_ = TextBuffer(path);
    file_name_ = FileNameOfPath(path);
    if (path_.IsNull() || file_name_.IsNull()) {
        Clear();
        return false;
    }
    return true;
}

bool FileData::EncodeData(Mode mode, bool release_data) noexcept {
    encoded_.Release();
    if (mode != Mode::Base64 && mode != Mode::QuotedPrintable) {
        return false;
    }
    if (data_.IsNull()) {
        return true;
    }
    bool ok = mode == Mode::Base64
                  ? EncodeBase64(encoded_, data_.Chars(), data_.Length(), false)
                  : EncodeQuotedPrintable(encoded_, data_.Chars(), data_.Length(), false, false);
    if (!ok) {
        encoded_.Release();
        return false;
    }
    if (release_data) {
        data_.Release();
    }
    return true;
}

} // namespace xamo
