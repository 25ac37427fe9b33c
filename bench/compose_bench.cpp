// Composing: serializing and saving a message with 64 MB of attachments, and building a
// message of 100,000 recipients. The 64 MB cases report the saved size and the peak memory the
// process reaches while serializing and saving (read from /proc on Linux: the high-water mark is
// reset before each run).
#include "bench_data.h"
#include "compose/composed_message.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace xamo::bench {
namespace {

// A value of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
long StatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// Resets the peak resident size to the current one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string TempFile(const std::string& name) {
    std::string directory;
    platform::TemporaryDirectory(directory);
    return directory + "xamo_bench_" + name;
}

// A message with `count` attachments that share the 64 MB between them.
void AddAttachments(ComposedMessage& message, int count, std::int32_t encoding,
                    std::vector<std::string>& paths) {
    const std::string& data = encoding == 3 ? MailText(kLargeInput) : RandomOctets(kLargeInput);
    std::size_t share = data.size() / static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
        std::string path = TempFile("attachment" + std::to_string(i) + ".bin");
        platform::File file;
        file.Open(path.c_str(), platform::File::Mode::CreateAlways);
        file.Write(data.data() + i * share, share);
        file.Close();
        message.AddAttachment(path.c_str(), encoding, nullptr, nullptr);
        paths.push_back(path);
    }
}

// Argument 0: number of attachments; argument 1: 2 base64, 3 quoted-printable (mail text).
void SerializeAndSave64MB(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::int32_t encoding = static_cast<std::int32_t>(state.range(1));
    ComposedMessage message;
    message.AddAuthor("author@example.com", "Author");
    message.AddRecipient("recipient@example.com", nullptr, 1);
    message.SetBody("See the attachments.\r\n", nullptr, nullptr, 0);
    std::vector<std::string> paths;
    AddAttachments(message, count, encoding, paths);
    const std::string saved = TempFile("saved.eml");

    long peak_kb = 0;
    long before_kb = 0;
    std::uint64_t size = 0;
    for (auto _ : state) {
        platform::RemoveFile(saved.c_str());
        before_kb = StatusKilobytes("VmRSS");
        ResetPeak();
        benchmark::DoNotOptimize(message.SaveToFile(saved.c_str(), true));
        long peak = StatusKilobytes("VmHWM");
        peak_kb = peak > peak_kb ? peak : peak_kb;
    }
    platform::File file;
    if (file.Open(saved.c_str(), platform::File::Mode::Read)) {
        file.Size(size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeInput));
    state.counters["saved_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
    state.counters["extra_MB"] = static_cast<double>(peak_kb - before_kb) / 1024;
    state.counters["peak/saved"] =
        size > 0 ? static_cast<double>(peak_kb) * 1024 / static_cast<double>(size) : 0;
    state.SetLabel(encoding == 3 ? "quoted-printable" : "base64");
    platform::RemoveFile(saved.c_str());
    for (const std::string& path : paths) {
        platform::RemoveFile(path.c_str());
    }
}

// Adds 100,000 recipients, walks the envelope list and serializes the message for sending.
void Recipients100000(benchmark::State& state) {
    std::vector<std::string> addresses;
    for (int i = 0; i < 100000; ++i) {
        addresses.push_back("recipient" + std::to_string(i) + "@example.com");
    }
    for (auto _ : state) {
        ComposedMessage message;
        message.AddAuthor("author@example.com", nullptr);
        for (int i = 0; i < 100000; ++i) {
            message.AddRecipient(addresses[i].c_str(), i % 2 ? "Display Name" : nullptr, 1 + i % 3);
        }
        std::int32_t count = message.EnvelopeRecipientCount();
        for (std::int32_t i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(message.EnvelopeRecipientAt(i));
        }
        benchmark::DoNotOptimize(message.Serialize(0));
        benchmark::DoNotOptimize(message.SerializedText().Length());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100000));
}

} // namespace
} // namespace xamo::bench

BENCHMARK(xamo::bench::SerializeAndSave64MB)
    ->ArgNames({"attachments", "encoding"})
    ->Args({1, 2})
    ->Args({64, 2})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(xamo::bench::Recipients100000)->Unit(benchmark::kMillisecond);
