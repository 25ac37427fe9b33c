#include "net/deflate_stream.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

namespace xamo {

namespace {

// zlib counts in unsigned int: larger pieces go through in steps of this many octets.
constexpr std::size_t kStep = std::size_t{1} << 30;

unsigned int StepOf(std::size_t length) {
    return static_cast<unsigned int>(length < kStep ? length : kStep);
}

} // namespace

struct DeflateStream::Streams {
    z_stream deflater{};
    z_stream inflater{};
    bool deflater_ready = false;
    bool inflater_ready = false;

    ~Streams() {
        if (deflater_ready) {
            deflateEnd(&deflater);
        }
        if (inflater_ready) {
            inflateEnd(&inflater);
        }
    }
};

std::unique_ptr<DeflateStream> DeflateStream::Create() {
    std::unique_ptr<Streams> streams(new (std::nothrow) Streams);
    if (streams == nullptr) {
        return nullptr;
    }
    // Window bits -15: raw deflate with the largest window, as RFC 4978 asks for.
    streams->deflater_ready = deflateInit2(&streams->deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                                           -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    streams->inflater_ready = inflateInit2(&streams->inflater, -15) == Z_OK;
    if (!streams->deflater_ready || !streams->inflater_ready) {
        return nullptr;
    }
    std::unique_ptr<DeflateStream> stream(new (std::nothrow) DeflateStream(std::move(streams)));
    return stream;
}

DeflateStream::DeflateStream(std::unique_ptr<Streams> streams) noexcept
    : streams_(std::move(streams)) {}

DeflateStream::~DeflateStream() = default;

bool DeflateStream::Compress(const char* data, std::size_t length, std::string& out) {
    out.clear();
    z_stream& z = streams_->deflater;
    std::size_t done = 0;
    try {
        for (;;) {
            const std::size_t step = StepOf(length - done);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + done));
            z.avail_in = static_cast<unsigned int>(step);
            const bool last = done + step == length;
            const int flush = last ? Z_SYNC_FLUSH : Z_NO_FLUSH;
            // A sync flush is complete once deflate leaves room in its output.
            do {
                const std::size_t before = out.size();
                const std::size_t room = deflateBound(&z, z.avail_in) + 64;
                out.resize(before + room);
                z.next_out = reinterpret_cast<Bytef*>(&out[before]);
                z.avail_out = static_cast<unsigned int>(room);
                const int result = deflate(&z, flush);
                out.resize(out.size() - z.avail_out);
                if (result != Z_OK && result != Z_BUF_ERROR) {
                    return false;
                }
            } while (z.avail_out == 0 || z.avail_in > 0);
            done += step;
            if (last) {
                return true;
            }
        }
    } catch (...) {
        return false;
    }
}

bool DeflateStream::Feed(const char* data, std::size_t length) {
    if (length == 0) {
        return true;
    }
    try {
        if (input_used_ == input_.size()) {
            input_.assign(data, length);
        } else {
            input_.erase(0, input_used_);
            input_.append(data, length);
        }
        input_used_ = 0;
    } catch (...) {
        broken_ = true;
        return false;
    }
    return true;
}

DeflateStream::Status DeflateStream::Take(char* block, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (broken_) {
        return Status::Broken;
    }
    z_stream& z = streams_->inflater;
    while (got < capacity && !ended_) {
        const std::size_t left = input_.size() - input_used_;
        if (left == 0 && !output_full_) {
            break;
        }
        z.next_in = reinterpret_cast<Bytef*>(&input_[0] + input_used_);
        z.avail_in = StepOf(left);
        z.next_out = reinterpret_cast<Bytef*>(block + got);
        z.avail_out = StepOf(capacity - got);
        const unsigned int room = z.avail_out;
        const unsigned int offered = z.avail_in;
        const int result = inflate(&z, Z_SYNC_FLUSH);
        input_used_ += offered - z.avail_in;
        got += room - z.avail_out;
        output_full_ = z.avail_out == 0;
        if (result == Z_STREAM_END) {
            ended_ = true;
            output_full_ = false;
        } else if (result == Z_BUF_ERROR) {
            // No progress possible: all input taken and nothing more to give.
            output_full_ = false;
            break;
        } else if (result != Z_OK) {
            broken_ = true;
            input_.clear();
            input_used_ = 0;
            output_full_ = false;
            return got > 0 ? Status::Data : Status::Broken;
        }
    }
    if (input_used_ == input_.size() && !input_.empty()) {
        input_.clear();
        input_used_ = 0;
    }
    if (got > 0) {
        return Status::Data;
    }
    if (ended_) {
        // Octets after the end of the stream are no part of it.
        return input_used_ < input_.size() ? Status::Broken : Status::Ended;
    }
    return Status::NeedInput;
}

} // namespace xamo
