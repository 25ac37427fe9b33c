// Benchmark program of the library. The cases live in one file per area (codec_bench.cpp, ...);
// this file holds the entry point and the shared inputs of bench_data.h.
#include "bench_data.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>

namespace xamo::bench {

namespace {

// xorshift64*: fast and the same on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

private:
    std::uint64_t state_;
};

} // namespace

const std::string& RandomOctets(std::size_t size) {
    static std::map<std::size_t, std::string> made;
    std::string& data = made[size];
    if (data.size() != size) {
        Random random(0x9E3779B97F4A7C15ULL);
        data.resize(size);
        for (char& c : data) {
            c = static_cast<char>(random.Next() >> 56);
        }
    }
    return data;
}

const std::string& MailText(std::size_t size) {
    static std::map<std::size_t, std::string> made;
    std::string& text = made[size];
    if (text.size() != size) {
        Random random(42);
        text.clear();
        text.reserve(size + 16);
        std::size_t column = 0;
        while (text.size() < size) {
            std::uint64_t r = random.Next();
            std::size_t word = 2 + (r & 7);
            for (std::size_t i = 0; i < word; ++i) {
                r = random.Next();
                text += (r % 97 == 0) ? static_cast<char>(0xE0 + (r >> 59)) // an accented letter
                                      : static_cast<char>('a' + (r >> 8) % 26);
            }
            column += word;
            r = random.Next();
            if (r % 11 == 0) {
                text += ",.;:?!-"[(r >> 8) % 7];
                ++column;
            }
            if (column > 66) {
                text += "\r\n";
                column = 0;
            } else {
                text += ' ';
                ++column;
            }
        }
        text.resize(size);
    }
    return text;
}

} // namespace xamo::bench

BENCHMARK_MAIN();
