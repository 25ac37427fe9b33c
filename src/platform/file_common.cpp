// The parts of the file interface that are the same on every platform.
#include "platform/platform.h"

namespace xamo::platform {

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = kInvalid;
    }
    return *this;
}

void DiscardWrittenFile(File& file, const char* path) {
    const bool regular = file.IsOpen() && file.IsRegular();
    file.Close();
    if (regular) {
        RemoveFile(path);
    }
}

bool ReadWholeFile(const char* path, std::string& contents) {
    File file;
    std::uint64_t size = 0;
    if (!file.Open(path, File::Mode::Read) || !file.Size(size)) {
        return false;
    }
    contents.clear();
    contents.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < contents.size()) {
        std::size_t got = 0;
        if (!file.Read(&contents[done], contents.size() - done, got)) {
            return false;
        }
        if (got == 0) {
            break; // the file shrank while being read
        }
        done += got;
    }
    contents.resize(done);
    return true;
}

} // namespace xamo::platform
