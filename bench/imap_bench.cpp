// The IMAP response reader: framing and parsing responses of every shape in time linear in their
// size, whatever pieces the octets arrive in. Sizes grow by 4 in each family, so a linear reader
// shows flat octets per second across a family.
#include "net/imap_response.h"
#include "net/imap_response_reader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Feeds `stream` in blocks of `block` octets and parses every response; returns their count.
std::int64_t ReadAll(const std::string& stream, std::size_t block) {
    xamo::ImapResponseReader reader;
    xamo::ImapResponse response;
    std::int64_t count = 0;
    std::size_t pos = 0;
    while (pos < stream.size()) {
        const std::size_t length = std::min(block, stream.size() - pos);
        std::size_t used = 0;
        while (used < length) {
            used += reader.Feed(stream.data() + pos + used, length - used);
            if (reader.GetState() == xamo::ImapResponseReader::State::Complete) {
                reader.TakeResponse(response);
                ++count;
            }
        }
        pos += length;
    }
    return count;
}

void Run(benchmark::State& state, const std::string& stream, std::size_t block) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadAll(stream, block));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// N FETCH responses with flags, size, date and a small header literal, as a folder listing.
void ManyFetchResponses(benchmark::State& state) {
    std::string stream;
    const std::string header = "From: a@example.com\r\nSubject: hello there\r\n\r\n";
    for (std::int64_t i = 1; i <= state.range(0); ++i) {
        stream += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) +
                  " FLAGS (\\Seen \\Flagged) RFC822.SIZE 4096 INTERNALDATE \"17-Jul-1996 02:44:25 "
                  "-0700\" BODY[HEADER] {" +
                  std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
    }
    stream += "A1 OK done\r\n";
    Run(state, stream, 32768);
}
BENCHMARK(ManyFetchResponses)->RangeMultiplier(4)->Range(256, 16384);

// One literal of N octets arriving in 32 KB blocks.
void OneLargeLiteral(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::string stream = "* 1 FETCH (UID 1 BODY[] {" + std::to_string(size) + "}\r\n";
    stream += std::string(size, 'x');
    stream += ")\r\nA1 OK done\r\n";
    Run(state, stream, 32768);
}
BENCHMARK(OneLargeLiteral)->RangeMultiplier(4)->Range(1 << 16, 1 << 24);

// Lists nested N deep (up to the reader's limit) and long SEARCH lines, read one octet at a time.
void NestedListsOctetByOctet(benchmark::State& state) {
    std::string stream;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        stream += "* X " + std::string(90, '(') + "\"q\\\"s\" NIL" + std::string(90, ')') + "\r\n";
    }
    Run(state, stream, 1);
}
BENCHMARK(NestedListsOctetByOctet)->RangeMultiplier(4)->Range(16, 1024);

void LongSearchLine(benchmark::State& state) {
    std::string stream = "* SEARCH";
    for (std::int64_t i = 1; i <= state.range(0); ++i) {
        stream += " " + std::to_string(i);
    }
    stream += "\r\n";
    Run(state, stream, 32768);
}
BENCHMARK(LongSearchLine)->RangeMultiplier(4)->Range(1024, 1048576);

} // namespace
