// Reads arbitrary octets as a message twice: once with every line ending in a bare LF and once
// with the same lines ending in CR LF. Both must have the same structure: the same entities
// filed the same way, the same types, names and header fields, the same parts of nested
// multiparts, and the same bodies once the bare LFs that stay (in binary bodies) are written as
// CR LF. The rewriting in place, as a file is loaded, must give the text the separate rewriting
// gives.
#include "parse/attachment_name.h"
#include "parse/line_end_normalizer.h"
#include "parse/parsed_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

std::string WithCrLf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

void CheckFields(const MimeEntity& lf, const MimeEntity& crlf) {
    Check(lf.HeaderFieldCount() == crlf.HeaderFieldCount());
    for (std::int32_t i = 0; i < lf.HeaderFieldCount(); ++i) {
        Check(lf.HeaderFieldAt(i).name.View() == crlf.HeaderFieldAt(i).name.View());
        Check(lf.HeaderFieldAt(i).value.View() == crlf.HeaderFieldAt(i).value.View());
    }
}

void CheckEntity(const MimeEntity& lf, const MimeEntity& crlf, int depth) {
    CheckFields(lf, crlf);
    Check(lf.HasBody() == crlf.HasBody());
    Check(WithCrLf(lf.Body().View()) == crlf.Body().View());
    Check(lf.ClassifyContent() == crlf.ClassifyContent());
    Check(lf.ClassifyDisposition() == crlf.ClassifyDisposition());
    bool unknown = false;
    Check(AttachmentFilenameUtf8(lf, unknown) == AttachmentFilenameUtf8(crlf, unknown));
    if (lf.Body().View() == crlf.Body().View()) {
        Check(lf.DecodedBody(nullptr, 0) == crlf.DecodedBody(nullptr, 0));
    }
    const std::int32_t parts = CountEntityParts(lf);
    Check(parts == CountEntityParts(crlf));
    for (std::int32_t i = 0; i < parts && i < 16 && depth < 3; ++i) {
        std::unique_ptr<MimeEntity> a;
        std::unique_ptr<MimeEntity> b;
        bool no_memory = false;
        Check(CopyEntityPart(lf, i, a, no_memory));
        Check(CopyEntityPart(crlf, i, b, no_memory));
        CheckEntity(*a, *b, depth + 1);
    }
}

void CheckMessage(ParsedMessage& lf, ParsedMessage& crlf, int depth) {
    CheckFields(lf, crlf);
    Check(lf.EntityCount() == crlf.EntityCount());
    Check(lf.BodyParts() == crlf.BodyParts());
    Check(lf.Attachments() == crlf.Attachments());
    Check(lf.Encapsulated() == crlf.Encapsulated());
    for (std::int32_t i = 0; i < lf.EntityCount() && i < 32; ++i) {
        CheckEntity(lf.Children()[static_cast<std::size_t>(i)],
                    crlf.Children()[static_cast<std::size_t>(i)], 0);
    }
    for (std::int32_t i = 0; i < lf.EncapsulatedCount() && i < 4 && depth < 3; ++i) {
        std::unique_ptr<ParsedMessage> a;
        std::unique_ptr<ParsedMessage> b;
        Check(lf.OpenEncapsulated(i, a));
        Check(crlf.OpenEncapsulated(i, b));
        CheckMessage(*a, *b, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The lines of the input, without any CR: a bare CR before a line end would make the two
    // forms differ in more than their line ends.
    std::string lf_form;
    lf_form.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\r') {
            lf_form += static_cast<char>(data[i]);
        }
    }
    const std::string crlf_form = WithCrLf(lf_form);

    ParsedMessage lf;
    lf.SetRawText(std::string(lf_form));
    lf.Parse(true);
    ParsedMessage crlf;
    crlf.SetRawText(std::string(crlf_form));
    crlf.Parse(true);
    CheckMessage(lf, crlf, 0);

    // The rewriting in place gives the separate rewriting's text.
    const SharedText rewritten = NormalizeLineEnds(SharedText(std::string(lf_form)));
    const std::size_t room = CountBareLineFeeds(lf_form) + kInPlaceMargin;
    std::vector<char> block(room + lf_form.size() + 1);
    if (!lf_form.empty()) {
        std::memcpy(block.data() + room, lf_form.data(), lf_form.size());
    }
    const std::size_t length = NormalizeLineEndsInPlace(block.data(), room, lf_form.size());
    Check(std::string_view(block.data(), length) == rewritten.View());
    return 0;
}
