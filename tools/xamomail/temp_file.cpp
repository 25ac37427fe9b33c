#include "temp_file.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace xamomail {

TempFile::TempFile() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    if (error) {
        dir = ".";
    }
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "xamomail-%08x.tmp", static_cast<unsigned>(random()));
        std::filesystem::path candidate = dir / name;
        if (!std::filesystem::exists(candidate, error)) {
            path_ = candidate.string();
            // Claim the name at once.
            std::FILE* file = std::fopen(path_.c_str(), "wb");
            if (file != nullptr) {
                std::fclose(file);
                return;
            }
            path_.clear();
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
    return std::fclose(file) == 0 && ok;
}

} // namespace xamomail
