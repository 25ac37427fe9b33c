/*
 * Turns outside text into names for files. SafeFileName replaces unwanted characters, strips the
 * end, guards against device names and finally cuts to length, using SplitFileName to save the
 * extension. ProposedFileName only cuts and replaces, leaving control characters and device names
 * alone. NumberedFileNames is a small counter that hands out candidates and leaves it to the
 * caller to test whether each one is taken.
 */
#include "core/file_name.h"

#include <cctype>
#include <utility>

namespace xamo {

namespace {

// Takes an unsigned char so that octets from 128 up are not seen as negative and counted as below
// 32.
bool IsControlCharacter(unsigned char c) noexcept {
    return c < 32 || c == 127;
}

// Device names open a device, not a file, whatever extension follows them.
bool IsDeviceName(std::string_view name) {
    // Cuts at the first dot, not the last, so "con.tar.gz" is judged by "con". Spaces before that
    // dot are dropped next, which makes "CON .txt" a device name too.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static const char* const kDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                           "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices) {
        if (stem == device) {
            return true;
        }
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

} // namespace

bool IsForbiddenFileNameCharacter(char c) noexcept {
    return kForbiddenFileNameCharacters.find(c) != std::string_view::npos;
}

void SplitFileName(std::string_view path, std::string& base, std::string& ext) {
    std::size_t start = path.find_last_of("\\/:");
    start = start == std::string_view::npos ? 0 : start + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before `start` belongs to a folder name: "a.b/c" gives base "c" and no extension.
    // `path` must not view the storage of `base`, which is overwritten before `ext` is read.
    if (dot == std::string_view::npos || dot < start) {
        base = path.substr(start);
        ext.clear();
    } else {
        base = path.substr(start, dot - start);
        ext = path.substr(dot);
    }
}

std::string SafeFileName(std::string_view name, std::size_t room) noexcept {
    try {
        std::string safe(name);
        for (char& c : safe) {
            if (IsControlCharacter(static_cast<unsigned char>(c)) ||
                IsForbiddenFileNameCharacter(c)) {
                c = '_';
            }
        }
        // The file system drops trailing dots and spaces, which would make "a." and "a" the
        // same file and ".." the folder itself.
        while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) {
            safe.pop_back();
        }
        if (safe.empty()) {
            return safe;
        }
        // The underscore goes in before the length check, so it is counted against `room`.
        if (IsDeviceName(safe)) {
            safe.insert(safe.begin(), '_');
        }
        if (safe.size() > room) {
            std::string base;
            std::string ext;
            SplitFileName(safe, base, ext);
            // With room 10, "longname.txt" keeps its four-character extension, as 4 is not above
            // 5, and six characters of the base: "longna.txt".
            if (ext.size() > room / 2) {
                ext.clear();
            }
            const std::size_t keep = room > ext.size() ? room - ext.size() : 0;
            if (keep == 0) {
                return std::string();
            }
            safe = base.substr(0, keep) + ext;
        }
        return safe;
    } catch (...) {
        return std::string();
    }
}

std::string ProposedFileName(std::string_view text) noexcept {
    try {
        std::string name(text.substr(0, 259));
        for (char& c : name) {
            if (IsForbiddenFileNameCharacter(c)) {
                c = '_';
            }
        }
        return name;
    } catch (...) {
        return std::string();
    }
}

NumberedFileNames::NumberedFileNames(std::string first, std::string base, std::string ext,
                                     int first_number)
    : first_(std::move(first)), base_(std::move(base)), ext_(std::move(ext)),
      next_number_(first_number) {}

// With first "a.txt", base "a", ext ".txt" and first number 2, the names run "a.txt", "a2.txt", up
// to "a9999.txt".
bool NumberedFileNames::Next(std::string& name) {
    if (!first_given_) {
        first_given_ = true;
        name = first_;
        return true;
    }
    if (next_number_ > kLastNumber) {
        return false;
    }
    name = base_ + std::to_string(next_number_) + ext_;
    ++next_number_;
    return true;
}

} // namespace xamo
