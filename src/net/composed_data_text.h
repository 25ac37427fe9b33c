// ComposedDataText: the SMTP data text of a composed message serialized with its files deferred
// (ComposedMessage::Serialize with defer_files): the serialized text with every bare CR or LF
// made CR LF and every line that begins with "." given a second one, exactly as DataText turns a
// text in memory, and each file's base64 text (which needs neither) read and encoded where it
// belongs as the blocks are sent. Then CR LF when the text does not end with one, and ".".
#pragma once

#include "compose/base64_file_reader.h"
#include "net/connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xamo {

class ComposedMessage;
struct RichPart;

class ComposedDataText final : public Connection::SendSource {
public:
    // Makes the pieces of the text; false when there is no memory for them.
    bool Prepare(const ComposedMessage& message) noexcept;
    // The length of the whole data text, terminator line included.
    std::size_t Total() const noexcept { return total_; }

    const char* Next(std::size_t count) override;
    // Whether every octet has been handed out.
    bool Finished() const noexcept { return piece_ == pieces_.size(); }
    // Whether a file could not be read, or no longer held what it held when it was added.
    bool ReadFailed() const noexcept { return read_failed_; }

private:
    struct Piece {
        std::string text;               // data text made from the serialized text
        const RichPart* file = nullptr; // or a file's base64 text
    };

    std::vector<Piece> pieces_;
    std::size_t total_ = 0;
    std::size_t piece_ = 0;
    std::size_t at_ = 0; // within a text piece
    bool file_open_ = false;
    Base64FileReader reader_;
    std::unique_ptr<char[]> block_;
    bool read_failed_ = false;
};

} // namespace xamo
