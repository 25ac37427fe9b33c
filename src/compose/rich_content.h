// RichContent: the third way of filling a composed message, beside one body with attachments and
// a list of MIME entities: a UTF-8 text body, an HTML body with the files it shows inline, and
// typed attachments. The writer makes the smallest MIME structure that holds them: text/plain,
// multipart/alternative for text and HTML, multipart/related for HTML with its files, and
// multipart/mixed around the rest when there are attachments.
#pragma once

#include "core/email_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xamo {

class SerialOutput;

// A file or block of octets that goes into the message as a part of its own.
struct RichPart {
    std::string path;       // UTF-8; empty for octets given in memory
    std::uint64_t size = 0; // the file's size when it was added
    std::string data;       // the octets given in memory
    std::string name;       // UTF-8 file name; empty for none
    std::string media_type; // "type/subtype"
    std::string content_id; // without brackets; empty for none
    bool inline_disposition = false;
    bool as_is = false; // written unencoded (an enclosed message), 7bit or 8bit
};

struct RichContent {
    bool has_text = false;
    bool has_html = false;
    std::string text; // UTF-8 with CR LF line ends
    std::string html;
    std::vector<RichPart> related;
    std::vector<RichPart> attachments;

    bool Empty() const noexcept {
        return !has_text && !has_html && related.empty() && attachments.empty();
    }
    void Clear() noexcept;

    // Appends the top-level content fields to `head`, then puts `head` and the body to `out`.
    // Files given by path are read now (or, when `out` defers them, checked and noted); one
    // that vanished, changed size or cannot be read makes it fail with FileReadFailed, and an
    // allocation failure with NoMemory. The boundaries are made from `boundary_digits`; empty,
    // new digits are chosen and left there.
    EmailResult Write(std::string& head, SerialOutput& out, std::string& boundary_digits) const;
    // Whether a part is a file given by path.
    bool HasFiles() const noexcept;
};

} // namespace xamo
