// DeflateStream: both directions of a connection compressed with DEFLATE (RFC 1951) as IMAP
// COMPRESS=DEFLATE (RFC 4978) runs it: raw deflate without a zlib or gzip wrapper, one stream
// each way for the rest of the connection. What goes out is flushed to a whole octet after every
// piece (a sync flush), so the peer can read all of it at once; what comes in is inflated as it
// arrives, in pieces of any size, and handed out in blocks of the caller's size. A stream that
// does not inflate is broken for good: nothing after it can be read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace xamo {

class DeflateStream {
public:
    enum class Status {
        Data,      // octets were handed out
        NeedInput, // everything fed is inflated and handed out
        Ended,     // the peer ended its stream: nothing more comes
        Broken,    // the input is no deflate stream (or memory ran out)
    };

    // Null when zlib cannot set up the two streams.
    static std::unique_ptr<DeflateStream> Create();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Compresses `length` octets and flushes them: `out` is replaced by the octets to send.
    // False when zlib fails (memory).
    bool Compress(const char* data, std::size_t length, std::string& out);

    // Keeps compressed octets received from the peer, to be inflated by Take.
    bool Feed(const char* data, std::size_t length);
    // Inflates into `block` at most `capacity` octets; `got` tells how many.
    Status Take(char* block, std::size_t capacity, std::size_t& got);
    // Whether Take may hand out more without another Feed.
    bool HasPendingOutput() const noexcept { return input_used_ < input_.size() || output_full_; }

private:
    struct Streams;
    explicit DeflateStream(std::unique_ptr<Streams> streams) noexcept;

    std::unique_ptr<Streams> streams_;
    std::string input_;          // compressed octets fed and not yet inflated
    std::size_t input_used_ = 0; // how many of them inflate has taken
    bool output_full_ = false;   // the last Take filled its block: more may be waiting
    bool ended_ = false;
    bool broken_ = false;
};

} // namespace xamo
