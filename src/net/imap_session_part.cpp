// One body section of a message: partial fetches (BODY.PEEK[section]<offset.length>) and the
// decoded content of a part, by BINARY (RFC 3516) when the server offers it and by the library's
// own decoding of the part's transfer encoding otherwise.
#include "net/imap_session.h"

#include "core/text_buffer.h"
#include "net/imap_file_sink.h"
#include "net/imap_section.h"
#include "net/imap_syntax.h"
#include "parse/mime_entity.h"
#include "platform/platform.h"

#include <optional>
#include <string>

namespace xamo {

namespace {

// "<offset.length>" of a partial fetch, and "<offset>" as the response names it; both empty for
// the whole section. A length of 0 asks for everything from the offset.
void Range(std::uint32_t offset, std::uint32_t length, std::string& asked, std::string& named) {
    if (offset == 0 && length == 0) {
        return;
    }
    const std::uint32_t octets = length == 0 ? UINT32_MAX : length;
    asked = "<" + std::to_string(offset) + "." + std::to_string(octets) + ">";
    named = "<" + std::to_string(offset) + ">";
}

} // namespace

bool ImapSession::FetchSection(std::uint32_t uid, const std::string& item,
                               const std::string& answer, bool with_progress,
                               ImapResponseReader::LiteralSink* sink, std::string* out) {
    auto command = NewCommand("UID FETCH");
    command->Number(uid).Word("(UID " + item + ")");
    command->Finish();
    bool found = false;
    std::string value_text;
    const bool ok = Run(
        *command,
        [&](ImapResponse& response) {
            if (found || !response.IsData("FETCH")) {
                return true;
            }
            std::optional<ImapValue> value;
            switch (imap::FetchText(response, uid, answer, value)) {
            case imap::UidState::Absent:
                return true;
            case imap::UidState::Malformed:
                return Broken(EmailResult::UnexpectedReply);
            case imap::UidState::Found:
                break;
            }
            found = true;
            if (value->diverted) {
                return true;
            }
            if (sink != nullptr) {
                sink->Write(value->text.data(), value->text.size());
            } else {
                value_text.assign(value->text);
            }
            return true;
        },
        with_progress);
    if (!ok) {
        return false;
    }
    if (!found) {
        return Fail(EmailResult::NotFound);
    }
    if (out != nullptr) {
        *out = std::move(value_text);
    }
    return true;
}

bool ImapSession::FetchPart(std::uint32_t uid, const char* section, bool decoded,
                            std::uint32_t offset, std::uint32_t length, bool with_progress,
                            std::string& out) {
    if (!Check(Need::Folder)) {
        return false;
    }
    std::string checked;
    bool part_only = false;
    if (uid == 0 || section == nullptr || !imap::ParseSection(section, checked, part_only) ||
        (decoded && !part_only)) {
        return Fail(EmailResult::InvalidParameter);
    }
    std::string asked;
    std::string named;
    Range(offset, length, asked, named);
    if (!decoded || HasCapability("BINARY")) {
        const char* kind = decoded ? "BINARY" : "BODY";
        return FetchSection(uid, std::string(kind) + ".PEEK[" + checked + "]" + asked,
                            std::string(kind) + "[" + checked + "]" + named, with_progress, nullptr,
                            &out);
    }
    // The part's MIME header and its encoded body, decoded here as a parsed entity decodes.
    std::string header;
    std::string body;
    if (!FetchSection(uid, "BODY.PEEK[" + checked + ".MIME]", "BODY[" + checked + ".MIME]",
                      with_progress, nullptr, &header) ||
        !FetchSection(uid, "BODY.PEEK[" + checked + "]", "BODY[" + checked + "]", with_progress,
                      nullptr, &body)) {
        return false;
    }
    if (header.empty() || header.back() != '\n') {
        header += "\r\n";
    }
    if (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
        header += "\r\n"; // the blank line that ends the header block
    }
    MimeEntity entity;
    entity.SetRawText(SharedText(header + body));
    entity.SplitHeaderBlock(false);
    TextBuffer plain;
    if (!entity.DecodeBody(plain)) {
        return Fail(EmailResult::NoMemory);
    }
    const std::string_view all = plain.View();
    if (offset == 0 && length == 0) {
        out.assign(all);
    } else if (offset >= all.size()) {
        out.clear();
    } else {
        out.assign(all.substr(offset, length == 0 ? std::string_view::npos : length));
    }
    return true;
}

bool ImapSession::SavePart(std::uint32_t uid, const char* section, bool decoded, const char* path,
                           bool overwrite, ReceiveProgressCallback progress,
                           std::uintptr_t progress_data) {
    if (!Check(Need::Folder)) {
        return false;
    }
    std::string checked;
    bool part_only = false;
    if (uid == 0 || section == nullptr || !imap::ParseSection(section, checked, part_only) ||
        (decoded && !part_only) || path == nullptr || *path == '\0') {
        return Fail(EmailResult::InvalidParameter);
    }
    platform::File file;
    if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                   : platform::File::Mode::CreateNew)) {
        return Fail(EmailResult::FileWriteFailed);
    }
    const bool binary = decoded && HasCapability("BINARY");
    const std::string kind = binary ? "BINARY" : "BODY";
    ImapFileSink sink(file, kind + "[" + checked + "]");
    bool ok = false;
    {
        ProgressInstall install(*this, progress, progress_data);
        if (decoded && !binary) {
            std::string content;
            ok = FetchPart(uid, section, true, 0, 0, progress != nullptr, content);
            if (ok) {
                sink.Write(content.data(), content.size());
                ok = !sink.Failed() || Fail(EmailResult::FileWriteFailed);
            }
        } else {
            RouterInstall router{reader_};
            reader_.SetRouter(&sink);
            ok = FetchSection(uid, kind + ".PEEK[" + checked + "]", kind + "[" + checked + "]",
                              progress != nullptr, &sink, nullptr);
            if (ok && !sink.Complete()) {
                ok = Fail(sink.Failed() ? EmailResult::FileWriteFailed : EmailResult::NotFound);
            }
        }
    }
    if (ok) {
        file.Close();
    } else {
        platform::DiscardWrittenFile(file, path);
    }
    return ok;
}

} // namespace xamo
