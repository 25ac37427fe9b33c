/*
 * Claims a randomly named file in the temporary directory on construction, lets Write replace its
 * content, and removes it on destruction. The path is the only state the methods share: it stays
 * empty if no name could be claimed, and then Write returns false and the destructor removes
 * nothing.
 */
#include "temp_file.h"

#include "common.h"
#include "platform.h"

#include <cstdio>
#include <random>

namespace xamomail {

TempFile::TempFile() {
    std::string dir = TempDirectory();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "xamomail-%08x.tmp", static_cast<unsigned>(random()));
        std::string candidate = JoinPath(dir, name);
        // Claimed at once, and private: it may hold someone's mail.
        if (CreateNewPrivateFile(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempFile::~TempFile() {
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

bool TempFile::Write(const std::string& data) {
    if (path_.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // its result counts too.
    return std::fclose(file) == 0 && ok;
}

} // namespace xamomail
