// Makes arbitrary octets 7-bit as a message without 8BITMIME needs them: whatever comes out of a
// success holds no octet of 128 or more, a 7-bit text comes out unchanged, and the 7-bit form of
// a 7-bit form is itself.
#include "compose/seven_bit_form.h"
#include "core/byte_search.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string out;
    const EmailResult made = MakeSevenBit(text, out);
    if (!HasEightBitOctet(text)) {
        Check(made == EmailResult::Success && out == text);
        return 0;
    }
    if (made != EmailResult::Success) {
        Check(made == EmailResult::EightBitNotAccepted || made == EmailResult::NoMemory);
        return 0;
    }
    Check(!HasEightBitOctet(out));
    std::string again;
    Check(MakeSevenBit(out, again) == EmailResult::Success && again == out);
    return 0;
}
