#include "progress.h"

#include "common.h"
#include "platform.h"

#include <cstdio>

namespace xamomail {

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

int32_t XAMO_CALL ReceiveProgress(XamoSession*, uint32_t received, uintptr_t data) {
    ReceiveState* state = reinterpret_cast<ReceiveState*>(data);
    state->bar->Update(received, state->total);
    return 1;
}

} // namespace xamomail
