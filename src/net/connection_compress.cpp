// The connection's compression (IMAP COMPRESS=DEFLATE): a DeflateStream between the session's
// octets and the transport, plain or TLS, underneath.
#include "net/connection.h"

#include <new>

namespace xamo {

bool Connection::StartCompression(std::string_view received) {
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    std::unique_ptr<DeflateStream> stream = DeflateStream::Create();
    if (deflate_block_ == nullptr) {
        deflate_block_.reset(new (std::nothrow) char[kLongReceiveSize]);
    }
    if (stream == nullptr || deflate_block_ == nullptr ||
        !stream->Feed(received.data(), received.size())) {
        return Fail(EmailResult::NoMemory);
    }
    deflate_ = std::move(stream);
    trace_.Note(Handle(), "compression (DEFLATE) on");
    return true;
}

bool Connection::Compress(const char* data, std::size_t length) {
    if (!deflate_->Compress(data, length, deflated_)) {
        trace_.Note(Handle(), "compression failed: connection closed");
        Abandon(EmailResult::NoMemory);
        return false;
    }
    return true;
}

Connection::Received Connection::ReceiveBlock(char* block, std::size_t capacity, std::size_t& got,
                                              int seconds, bool streaming) {
    if (deflate_ == nullptr) {
        return ReceiveTransport(block, capacity, got, seconds, streaming);
    }
    got = 0;
    for (;;) {
        switch (deflate_->Take(block, capacity, got)) {
        case DeflateStream::Status::Data:
            return Received::Data;
        case DeflateStream::Status::Ended:
            return Received::Closed;
        case DeflateStream::Status::Broken:
            trace_.Note(Handle(), "the compressed stream does not inflate");
            return Received::Uninflatable;
        case DeflateStream::Status::NeedInput:
            break;
        }
        std::size_t raw = 0;
        const Received received =
            ReceiveTransport(deflate_block_.get(), kLongReceiveSize, raw, seconds, streaming);
        if (received != Received::Data) {
            return received;
        }
        if (!deflate_->Feed(deflate_block_.get(), raw)) {
            return Received::Uninflatable;
        }
    }
}

} // namespace xamo
