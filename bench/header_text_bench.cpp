// Decoding header text: the octets of the words as they are, and the same text converted to
// UTF-8 through the platform, on a long run of words in three charsets.
#include "codec/header_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace xamo::bench {
namespace {

// About 64 kB of encoded words in ISO-8859-1, UTF-8 and Shift_JIS with plain text between them.
const std::string& MixedWords() {
    static const std::string text = [] {
        std::string words;
        while (words.size() < 64 * 1024) {
            words += "=?ISO-8859-1?Q?Gr=FC=DFe?= =?UTF-8?B?5pel5pys6Kqe?= aus K\xC3\xB6ln "
                     "=?Shift_JIS?B?k/qWew==?= ";
        }
        return words;
    }();
    return text;
}

void DecodeHeaderTextOctets(benchmark::State& state) {
    const std::string& text = MixedWords();
    for (auto _ : state) {
        TextBuffer out;
        benchmark::DoNotOptimize(DecodeHeaderText(out, text.c_str()));
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DecodeHeaderTextUtf8(benchmark::State& state) {
    const std::string& text = MixedWords();
    for (auto _ : state) {
        std::string out;
        bool unknown = false;
        benchmark::DoNotOptimize(DecodeHeaderTextToUtf8(out, text.c_str(), unknown));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(DecodeHeaderTextOctets)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeHeaderTextUtf8)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace xamo::bench
