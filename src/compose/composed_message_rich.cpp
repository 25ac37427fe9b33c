// The building operations of the third way of filling a composed message: UTF-8 text and HTML
// bodies, the files the HTML shows inline, and typed attachments. Each checks everything it is
// given before it changes the message.
#include "compose/composed_message.h"

#include "codec/charset_text.h"
#include "codec/header_syntax.h"
#include "codec/header_text.h"
#include "compose/file_data.h"
#include "compose/media_type.h"
#include "compose/message_id.h"
#include "compose/text_form.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace xamo {

namespace {

// A file name as a caller gives it: UTF-8 without control octets.
bool IsFileNameText(const char* name) noexcept {
    if (!IsValidUtf8(name)) {
        return false;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p < 32 || *p == 127) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ComposedMessage::SetRichText(const char* text, bool html) {
    std::string normalized;
    if (text != nullptr) {
        if (!IsValidUtf8(text)) {
            return last_error_.Fail(EmailResult::InvalidParameter);
        }
        normalized = WithCrLfLineEnds(text);
        RemoveOlderStyles();
    }
    (html ? rich_.has_html : rich_.has_text) = text != nullptr;
    (html ? rich_.html : rich_.text) = std::move(normalized);
    return true;
}

bool ComposedMessage::SetTextBody(const char* text) {
    return SetRichText(text, false);
}

bool ComposedMessage::SetHtmlBody(const char* html) {
    return SetRichText(html, true);
}

bool ComposedMessage::AddRichPart(RichPart&& part, const char* name, const char* content_type,
                                  std::vector<RichPart>& list) {
    if (name != nullptr && !IsFileNameText(name)) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    if (content_type != nullptr && !IsMediaType(content_type)) {
        return last_error_.Fail(EmailResult::InvalidSubtype);
    }
    if (name != nullptr) {
        part.name = name;
    } else if (!part.path.empty()) {
        part.name = std::string(FileNameOfPath(part.path.c_str()).View());
        if (!IsFileNameText(part.name.c_str())) {
            part.name.clear(); // a file's own name that cannot be written: none
        }
    }
    if (!part.path.empty()) {
        platform::File file;
        if (!file.OpenUtf8(part.path.c_str(), platform::File::Mode::Read) ||
            !file.Size(part.size)) {
            return last_error_.Fail(EmailResult::FileReadFailed);
        }
    }
    part.media_type =
        content_type != nullptr ? std::string(content_type) : MediaTypeOfFileName(part.name);
    for (char& c : part.media_type) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    list.push_back(std::move(part));
    RemoveOlderStyles();
    return true;
}

bool ComposedMessage::AddRelatedFile(const char* path, const char* content_id,
                                     const char* content_type) {
    if (path == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    auto taken = [this](const std::string& id) {
        for (const RichPart& related : rich_.related) {
            if (related.content_id == id) {
                return true;
            }
        }
        return false;
    };
    RichPart part;
    part.path = path;
    part.inline_disposition = true;
    if (content_id != nullptr) {
        if (!IsMessageIdWithoutBrackets(content_id) || taken(content_id)) {
            return last_error_.Fail(EmailResult::InvalidHeaderText);
        }
        part.content_id = content_id;
    } else {
        // Unique in the world as a Message-ID is, and within the message.
        std::string id = MakeMessageId();
        id = id.size() > 2 ? id.substr(1, id.size() - 2) : std::string();
        if (!IsMessageIdWithoutBrackets(id)) {
            id = std::to_string(platform::PerformanceCounter()) + "@xamoemail.invalid";
        }
        for (int n = 1; taken(id); ++n) {
            id = std::to_string(n) + "." + id;
        }
        part.content_id = id;
    }
    return AddRichPart(std::move(part), nullptr, content_type, rich_.related);
}

const std::string* ComposedMessage::RelatedContentId(std::int32_t index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= rich_.related.size()) {
        return nullptr;
    }
    return &rich_.related[static_cast<std::size_t>(index)].content_id;
}

bool ComposedMessage::AddAttachmentFile(const char* path, const char* name,
                                        const char* content_type, bool inline_disposition) {
    if (path == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    RichPart part;
    part.path = path;
    part.inline_disposition = inline_disposition;
    return AddRichPart(std::move(part), name, content_type, rich_.attachments);
}

bool ComposedMessage::AddAttachmentData(const void* data, std::size_t size, const char* name,
                                        const char* content_type, bool inline_disposition) {
    if (data == nullptr && size > 0) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    RichPart part;
    if (size > 0) {
        part.data.assign(static_cast<const char*>(data), size);
    }
    part.inline_disposition = inline_disposition;
    return AddRichPart(std::move(part), name, content_type, rich_.attachments);
}

bool ComposedMessage::AddEnclosedMessage(std::string text, const char* name) {
    RichPart part;
    part.data = std::move(text);
    part.as_is = true;
    return AddRichPart(std::move(part), name, "message/rfc822", rich_.attachments);
}

bool ComposedMessage::HeaderTextOf(const char*& text, std::size_t first_word_limit, bool fold,
                                   std::string& storage) const {
    if (!utf8_header_text_ || text == nullptr || IsSevenBit(text)) {
        return true;
    }
    if (!IsValidUtf8(text)) {
        return false;
    }
    // Blanks around a name are not part of it.
    std::string_view value(text);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    // Leading words of plain ASCII ("Re:", "Fwd:") stay readable; the words from the first one
    // that is not ASCII on are encoded.
    std::size_t plain = 0;
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t end = std::min(value.find(' ', at), value.size());
        const std::string_view word = value.substr(at, end - at);
        bool ascii = word.find("=?") == std::string_view::npos;
        for (char c : word) {
            ascii =
                ascii && static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127;
        }
        if (!ascii || end == value.size()) {
            break;
        }
        plain = end + 1;
        at = end + 1;
    }
    const std::size_t room =
        first_word_limit > plain ? first_word_limit - plain : 0; // 0: a word of its own size
    storage = std::string(value.substr(0, plain)) +
              EncodeUtf8Words(value.substr(plain), room, fold ? "\r\n " : " ");
    text = storage.c_str();
    return true;
}

} // namespace xamo
