// The xamomail tool's extract of N attachments that all carry one file name, run as a user runs
// it: the fitted complexity (BigO) shows how the time grows with N, which must stay linear, as
// picking each numbered name (same-1.txt, same-2.txt...) takes constant work.
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

#ifdef XAMO_BENCH_XAMOMAIL
const char* const kXamomail = XAMO_BENCH_XAMOMAIL;
#else
const char* const kXamomail = nullptr;
#endif

std::string SameNameMessage(int count) {
    std::string text = "From: alice@example.com\r\nSubject: same names\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    for (int i = 0; i < count; ++i) {
        text += "--b\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=\"same.txt\"\r\n\r\n" +
                std::to_string(i) + "\r\n";
    }
    return text + "--b--\r\n";
}

void ExtractSameNames(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (kXamomail == nullptr) {
        state.SkipWithError("this build has no xamomail program");
        return;
    }
    std::string temp;
    xamo::platform::TemporaryDirectory(temp);
    const std::filesystem::path dir = std::filesystem::path(temp) / "xamo_bench_extract";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string message = (dir / "same.eml").string();
    const std::string text = SameNameMessage(count);
    xamo::platform::File file;
    if (!file.Open(message.c_str(), xamo::platform::File::Mode::CreateAlways) ||
        !file.Write(text.data(), text.size())) {
        state.SkipWithError("cannot write the message");
        return;
    }
    file.Close();
    const std::filesystem::path out = dir / "out";
    const std::string command = std::string("\"") + kXamomail + "\" extract \"" + message +
                                "\" -d \"" + out.string() + "\" >/dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xamomail extract failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(ExtractSameNames)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->UseRealTime() // the work is done by the child process
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
