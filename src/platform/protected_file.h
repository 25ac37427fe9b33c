// A small file only the current user can read, for the OAuth 2.0 tokens. On Windows its contents
// are encrypted for the current user with DPAPI (CryptProtectData); on POSIX systems it is created
// with mode 0600, and one that others may read or that belongs to someone else is refused.
#pragma once

#include <string>

namespace xamo::platform {

enum class ProtectedRead {
    Read,    // `contents` holds the file's contents
    Missing, // there is no such file
    Unsafe,  // the file is not protected (readable by others, someone else's, not a plain file)
    Failed,  // it cannot be read or decrypted
};

ProtectedRead ReadProtectedFile(const char* path, std::string& contents);
// Replaces the file (written beside it under another name, then renamed over it). False when it
// cannot be written.
bool WriteProtectedFile(const char* path, const std::string& contents);

} // namespace xamo::platform
