// Base64 and quoted-printable throughput on 64 MB. Encoders count the raw octets they take,
// decoders the encoded characters they take.
#include "bench_data.h"
#include "codec/base64.h"
#include "codec/quoted_printable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace xamo::bench {
namespace {

// Builds the decoder's input ahead of the timed loop. The encoded characters are copied into the
// returned string because the FieldText ends with this function.
std::string Base64Text(const std::string& data) {
    FieldText text;
    EncodeBase64(text, data.data(), data.size(), false);
    return std::string(text.View());
}

// The same for quoted-printable; text_mode has to match the kind of data passed in, as
// QuotedPrintableInput pairs them.
std::string QuotedPrintableText(const std::string& data, bool text_mode) {
    FieldText text;
    EncodeQuotedPrintable(text, data.data(), data.size(), text_mode, false);
    return std::string(text.View());
}

void Base64Encode(benchmark::State& state) {
    const std::string& data = RandomOctets(kLargeInput);
    for (auto _ : state) {
        // A new buffer in each pass, so the time includes building the output from empty and
        // releasing it.
        FieldText out;
        benchmark::DoNotOptimize(EncodeBase64(out, data.data(), data.size(), false));
        // Handing the output pointer to the library as well keeps the compiler from dropping the
        // encoding as unused work.
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Base64Decode(benchmark::State& state) {
    // Encoded once, outside the loop, so only decoding is timed. Base64 turns 3 octets into 4
    // characters: 67,108,864 octets give about 89.5 million characters, and that larger number is
    // what the rate counts.
    const std::string text = Base64Text(RandomOctets(kLargeInput));
    for (auto _ : state) {
        TextBuffer out;
        benchmark::DoNotOptimize(DecodeBase64(out, text.data(), text.size()));
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Argument 1: a text body (mail text, text mode); 0: binary data (random octets, binary mode).
const std::string& QuotedPrintableInput(bool text_mode) {
    // Both branches are references to the same type, so the 64 MB string is passed on without a
    // copy.
    return text_mode ? MailText(kLargeInput) : RandomOctets(kLargeInput);
}

void QuotedPrintableEncode(benchmark::State& state) {
    const bool text_mode = state.range(0) != 0;
    const std::string& data = QuotedPrintableInput(text_mode);
    for (auto _ : state) {
        FieldText out;
        benchmark::DoNotOptimize(
            EncodeQuotedPrintable(out, data.data(), data.size(), text_mode, false));
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(text_mode ? "text" : "binary");
}

void QuotedPrintableDecode(benchmark::State& state) {
    const bool text_mode = state.range(0) != 0;
    // One flag picks both the input and the encoder's mode, so the label set below fits what was
    // decoded.
    const std::string text = QuotedPrintableText(QuotedPrintableInput(text_mode), text_mode);
    for (auto _ : state) {
        TextBuffer out;
        benchmark::DoNotOptimize(DecodeQuotedPrintable(out, text.data(), text.size(), false));
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(text_mode ? "text" : "binary");
}

BENCHMARK(Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode)->Unit(benchmark::kMillisecond);
// Each Arg registers its own run: text:1 first, then text:0, read back through state.range(0).
BENCHMARK(QuotedPrintableEncode)->ArgName("text")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(QuotedPrintableDecode)->ArgName("text")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace xamo::bench
