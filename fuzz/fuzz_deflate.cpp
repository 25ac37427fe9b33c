// The deflate stream of compressed IMAP sessions. Arbitrary octets, taken as a peer's compressed
// stream, inflate to the same octets and the same end (broken or waiting for more) whether they
// are fed whole or cut into pieces and taken in small blocks. The same octets, compressed piece
// by piece by one stream, inflate in another to exactly themselves.
#include "net/deflate_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Feeds `data` in pieces of `cut` octets, taking blocks of `capacity`; returns what came out and
// whether the stream broke.
std::string Inflate(const std::uint8_t* data, std::size_t size, std::size_t cut,
                    std::size_t capacity, bool& broken) {
    std::unique_ptr<DeflateStream> stream = DeflateStream::Create();
    Check(stream != nullptr);
    std::string out;
    std::vector<char> block(capacity);
    broken = false;
    for (std::size_t at = 0; at < size && !broken; at += cut) {
        const std::size_t piece = size - at < cut ? size - at : cut;
        stream->Feed(reinterpret_cast<const char*>(data + at), piece);
        for (;;) {
            std::size_t got = 0;
            const DeflateStream::Status status = stream->Take(block.data(), block.size(), got);
            out.append(block.data(), got);
            if (status == DeflateStream::Status::Broken) {
                broken = true;
                break;
            }
            // After the end, any octet more breaks the stream.
            if (status == DeflateStream::Status::NeedInput ||
                status == DeflateStream::Status::Ended) {
                break;
            }
            Check(got > 0 && got <= capacity);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t cut = 1 + data[0] % 13;
    const std::size_t capacity = 1 + data[0] / 13 % 17;
    ++data;
    --size;
    bool whole_broken = false;
    bool cut_broken = false;
    const std::string whole = Inflate(data, size, size == 0 ? 1 : size, 65536, whole_broken);
    const std::string pieces = Inflate(data, size, cut, capacity, cut_broken);
    Check(whole_broken == cut_broken);
    if (!whole_broken) {
        Check(whole == pieces);
    }

    std::unique_ptr<DeflateStream> sender = DeflateStream::Create();
    std::unique_ptr<DeflateStream> receiver = DeflateStream::Create();
    Check(sender != nullptr && receiver != nullptr);
    std::string back;
    std::vector<char> block(capacity);
    for (std::size_t at = 0; at < size; at += cut) {
        const std::size_t piece = size - at < cut ? size - at : cut;
        std::string compressed;
        Check(sender->Compress(reinterpret_cast<const char*>(data + at), piece, compressed));
        Check(receiver->Feed(compressed.data(), compressed.size()));
        for (;;) {
            std::size_t got = 0;
            const DeflateStream::Status status = receiver->Take(block.data(), block.size(), got);
            back.append(block.data(), got);
            if (status == DeflateStream::Status::NeedInput) {
                break;
            }
            Check(status == DeflateStream::Status::Data);
        }
        // Each piece arrives whole with its own compressed octets.
        Check(back.size() == at + piece);
    }
    Check(back == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
