// Feeds arbitrary octets to the IMAP response reader in pieces (the first octet picks the piece
// size), diverting every other literal to a sink: no crash, every octet taken is accounted for
// in a response or a sink, and the reader never stalls. The same octets, as a caller's value,
// must come back unchanged through the command builder and the reader, and as a folder name
// through the modified UTF-7 codec.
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

void Walk(const ImapValue& value, int depth) {
    Check(depth < 200);
    std::uint32_t number = 0;
    value.ToNumber(number);
    for (const ImapValue& item : value.items) {
        Walk(item, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 17;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    CountingSink sink;
    ImapResponseReader reader;
    reader.SetRouter(&sink);
    std::size_t taken = 0;
    std::size_t accounted = 0;
    std::size_t diverted = 0; // octets the sink had when the last response completed
    while (taken < length) {
        const std::size_t offer = length - taken < piece ? length - taken : piece;
        const std::size_t used = reader.Feed(text + taken, offer);
        Check(used <= offer);
        taken += used;
        if (reader.GetState() == ImapResponseReader::State::Complete) {
            ImapResponse response;
            reader.TakeResponse(response);
            accounted += response.Text().size();
            diverted = sink.octets;
            for (const ImapValue& value : response.Values()) {
                Walk(value, 0);
            }
            response.FirstLine();
        } else if (reader.GetState() != ImapResponseReader::State::Incomplete) {
            return 0;
        } else {
            Check(used == offer);
        }
    }
    Check(taken == accounted + diverted + reader.Received());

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
