// Feeds arbitrary octets to the IMAP response reader in pieces of random sizes (the first octet
// seeds them), diverting every other literal to a sink: no crash, every octet taken is accounted
// for in a response or a sink, and the reader never stalls. The same octets fed at once must give
// the same responses, parsed the same way, and stop the reader in the same state: how TCP splits
// a stream never changes what it means. The same octets, as a caller's value, must come back
// unchanged through the command builder and the reader, and as a folder name through the
// modified UTF-7 codec.
#include "codec/modified_utf7.h"
#include "net/imap_command.h"
#include "net/imap_response.h"
#include "net/imap_response_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class CountingSink final : public ImapResponseReader::LiteralSink,
                           public ImapResponseReader::LiteralRouter {
public:
    bool Write(const char*, std::size_t length) override {
        octets += length;
        return true;
    }
    LiteralSink* Route(std::string_view, std::uint64_t) override {
        return (routed++ % 2) == 0 ? this : nullptr;
    }
    std::size_t octets = 0;
    unsigned routed = 0;
};

// A picture of a value tree, with every value's kind and text.
void Draw(const ImapValue& value, int depth, std::string& out) {
    Check(depth < 200);
    std::uint32_t number = 0;
    out += static_cast<char>('0' + static_cast<int>(value.kind));
    out += value.ToNumber(number) ? std::to_string(number) : std::string();
    out += value.diverted ? "d" + std::to_string(value.literal_size) : std::string();
    out += std::to_string(value.text.size()) + ":";
    out.append(value.text.data(), value.text.size());
    out += '(';
    for (const ImapValue& item : value.items) {
        Draw(item, depth + 1, out);
    }
    out += ')';
}

// Everything a response says, in one text.
std::string Describe(const ImapResponse& response, bool parsed) {
    std::string out = parsed ? "P" : "F";
    out += std::to_string(static_cast<int>(response.GetFault())) + "|" +
           std::to_string(static_cast<int>(response.GetKind())) + "|" +
           std::to_string(static_cast<int>(response.Status())) + "|";
    out += std::string(response.Tag()) + "|" + std::string(response.Code()) + "|" +
           std::string(response.CodeText()) + "|" + std::string(response.HumanText()) + "|" +
           std::string(response.Name()) + "|";
    out += response.HasNumber() ? std::to_string(response.Number()) : std::string("-");
    out += "|" + response.Text() + "|";
    for (const ImapValue& value : response.Values()) {
        Draw(value, 0, out);
    }
    response.FirstLine();
    return out;
}

// What one reading of the octets gave: each response described, the sink's octets, and where
// the reader stopped.
struct Reading {
    std::string responses;
    std::size_t diverted = 0;
    int state = 0;
    std::uint64_t received = 0;
    std::size_t taken = 0;
};

// Reads `text` in pieces of `sizes()` octets until the reader stops or the octets run out.
template <class Sizes> Reading Read(const char* text, std::size_t length, Sizes sizes) {
    Reading reading;
    CountingSink sink;
    ImapResponseReader reader;
    reader.SetRouter(&sink);
    std::size_t accounted = 0;
    std::size_t diverted = 0; // octets the sink had when the last response completed
    std::size_t& taken = reading.taken;
    while (taken < length) {
        const std::size_t piece = sizes();
        const std::size_t offer = length - taken < piece ? length - taken : piece;
        const std::size_t used = reader.Feed(text + taken, offer);
        Check(used <= offer);
        taken += used;
        const bool complete = reader.GetState() == ImapResponseReader::State::Complete;
        if (complete) {
            ImapResponse response;
            const bool parsed = reader.TakeResponse(response);
            accounted += response.Text().size();
            diverted = sink.octets;
            reading.responses += Describe(response, parsed) + "\n";
        }
        if (reader.GetState() != ImapResponseReader::State::Incomplete) {
            break;
        }
        Check(complete || used == offer); // an incomplete response takes all it is offered
    }
    if (reader.GetState() == ImapResponseReader::State::Incomplete) {
        Check(taken == accounted + diverted + reader.Received());
    }
    reading.diverted = sink.octets;
    reading.state = static_cast<int>(reader.GetState());
    reading.received = reader.Received();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    std::uint32_t seed = 0x9E3779B9u * (1u + data[0]);
    const Reading split = Read(text, length, [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return std::size_t{1} + (seed >> 24) % 23;
    });
    const Reading whole = Read(text, length, [] { return SIZE_MAX; });
    Check(split.responses == whole.responses);
    Check(split.diverted == whole.diverted);
    Check(split.state == whole.state);
    Check(split.received == whole.received);
    Check(split.taken == whole.taken);

    // A caller's value survives the builder and the reader unchanged.
    const std::string value(text, length);
    ImapCommand command("*", "X", ImapCommand::LiteralForm::Synchronizing);
    if (command.String(value)) {
        command.Finish();
        std::string wire;
        for (const ImapCommand::Piece& p : command.Pieces()) {
            wire += p.text;
        }
        ImapResponseReader echo;
        Check(echo.Feed(wire.data(), wire.size()) == wire.size());
        Check(echo.GetState() == ImapResponseReader::State::Complete);
        ImapResponse response;
        Check(echo.TakeResponse(response));
        Check(response.Values().size() == 1 && response.Values()[0].text == value);
    }

    std::string encoded;
    std::string decoded;
    if (EncodeModifiedUtf7(value, encoded)) {
        Check(DecodeModifiedUtf7(encoded, decoded) && decoded == value);
    }
    if (DecodeModifiedUtf7(value, decoded)) {
        Check(EncodeModifiedUtf7(decoded, encoded) && encoded == value);
    }
    return 0;
}
