// DKIM: signing small messages and verifying them with a key lookup in memory, in Ed25519 and
// RSA-2048, the work bench/dkim_peer.py gives python3-dkim. A fixed 10,000 iterations, one
// message each, so that the whole process can be timed against the peer's.
#include "compose/dkim_signer.h"
#include "parse/dkim_verifier.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(XAMO_BENCH_SOURCE_DIR) + "/../tests/data/dkim/";

std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> records;
    std::ifstream in(kData + "keys.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        records[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return records;
}

std::string Message(std::int64_t i) {
    return "From: Ann Example <ann@example.test>\r\nTo: Bob <bob@example.test>\r\n"
           "Subject: order " +
           std::to_string(i) +
           " is on its way\r\nDate: Sat, 2 Jan 2027 05:00:00 +0000\r\n"
           "Message-ID: <" +
           std::to_string(i) +
           "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
           "Hello Bob,\r\n\r\nyour order has been sent  today.\r\nIt should reach you "
           "within three days.\r\n\r\nAnn\r\n";
}

void DkimSignAndVerify(benchmark::State& state, const char* key, const char* selector) {
    xamo::DkimSigner signer;
    if (signer.Create("example.test", selector, (kData + key).c_str()) !=
        xamo::EmailResult::Success) {
        state.SkipWithError("the key cannot be used here");
        return;
    }
    const auto records = Records();
    const xamo::DkimKeyLookup lookup = [&records](const std::string& name, std::string& text) {
        const auto found = records.find(name);
        if (found == records.end()) {
            return xamo::KeyLookupResult::NotFound;
        }
        text = found->second;
        return xamo::KeyLookupResult::Found;
    };
    std::int64_t i = 0;
    std::int64_t passed = 0;
    for (auto _ : state) {
        const std::string message = Message(i++);
        std::string field;
        signer.Sign(message, 1798779600, field);
        const auto results = xamo::VerifyDkim(field + message, lookup, 1798779600);
        passed += results.size() == 1 && results[0].status == xamo::DkimStatus::Pass;
    }
    if (passed != i) {
        state.SkipWithError("a signature did not verify");
    }
}

} // namespace

BENCHMARK_CAPTURE(DkimSignAndVerify, ed25519, "ed25519.pem", "ed25519")
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DkimSignAndVerify, rsa2048, "rsa2048.pem", "rsa2048")
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);
