#include "console.h"

#include "common.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace xamomail {

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void SetStdoutBinary() {
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string CommandLineCharset() {
#ifdef _WIN32
    unsigned code_page = GetACP();
    if (code_page == 65001) {
        return "UTF-8";
    }
    return "windows-" + std::to_string(code_page);
#else
    return "UTF-8";
#endif
}

std::string FileNameForSystem(const std::string& name) {
#ifdef _WIN32
    if (IsAscii(name) || LenientUtf8(name) != name || GetACP() == 65001) {
        return name;
    }
    int wide_length =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (wide_length <= 0) {
        return name;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &wide[0],
                        wide_length);
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, "_", nullptr);
    if (length <= 0) {
        return name;
    }
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, &converted[0], length, "_", nullptr);
    return converted;
#else
    return name;
#endif
}

ProgressBar::ProgressBar(const std::string& label) : label_(label), enabled_(StderrIsTerminal()) {}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Update(uint64_t done, uint64_t total) {
    if (!enabled_) {
        return;
    }
    const int width = 30;
    char line[160];
    if (total > 0) {
        if (done > total) {
            done = total;
        }
        int permille = static_cast<int>(done * 1000 / total);
        if (permille == last_permille_) {
            return;
        }
        last_permille_ = permille;
        int filled = permille * width / 1000;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), ' ');
        std::snprintf(line, sizeof line, "\r%s [%s] %3d%%  %s / %s ", label_.c_str(), bar.c_str(),
                      permille / 10, FormatSize(done).c_str(), FormatSize(total).c_str());
    } else {
        if (drawn_ && done - last_done_ < 65536) {
            return;
        }
        last_done_ = done;
        std::snprintf(line, sizeof line, "\r%s %s ", label_.c_str(), FormatSize(done).c_str());
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (enabled_ && drawn_) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

} // namespace xamomail
