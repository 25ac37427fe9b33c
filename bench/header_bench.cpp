// Header scanning: cutting a header block of 5,000 fields into fields and a body, and looking
// fields up afterwards.
#include "parse/mime_entity.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// 5,000 fields over 700 names, one in four folded, then a short body.
const std::string& ManyFields() {
    static const std::string text = [] {
        std::string out;
        for (int i = 0; i < 5000; ++i) {
            out += "X-Field-" + std::to_string(i % 700) + ": value of field " + std::to_string(i);
            if (i % 4 == 0) {
                out += "\r\n\tcontinued on a folded line";
            }
            out += "\r\n";
        }
        out += "\r\nbody\r\n";
        return out;
    }();
    return text;
}

void SplitHeaderBlock5000Fields(benchmark::State& state) {
    const std::string& text = ManyFields();
    const xamo::SharedText shared(text);
    for (auto _ : state) {
        xamo::MimeEntity entity(shared);
        entity.SplitHeaderBlock(false);
        benchmark::DoNotOptimize(entity.HeaderFieldCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["fields"] = 5000;
}

void HeaderLookup5000Fields(benchmark::State& state) {
    xamo::MimeEntity entity(ManyFields().c_str());
    entity.SplitHeaderBlock(false);
    std::int32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entity.FindHeaderValue("x-field-350", index++ % 8));
        benchmark::DoNotOptimize(entity.HeaderValueAt(index % 700, 1));
    }
}

} // namespace

BENCHMARK(SplitHeaderBlock5000Fields)->Unit(benchmark::kMicrosecond);
BENCHMARK(HeaderLookup5000Fields);
