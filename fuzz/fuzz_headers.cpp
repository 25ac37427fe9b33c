// Feeds arbitrary octets to the header scanner, the content field readers and the Date parser:
// no crash, no read past the input, and the fields found are consistent with the text.
#include "core/date_time.h"
#include "parse/mime_entity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (bool headers_only : {false, true}) {
        MimeEntity entity;
        entity.SetRawText(text);
        entity.SplitHeaderBlock(headers_only);
        Check(entity.RawText().IsNull());
        Check(!headers_only || !entity.HasBody());
        Check(entity.DistinctHeaderCount() <= entity.HeaderFieldCount());
        for (std::int32_t i = 0; i < entity.DistinctHeaderCount() && i < 64; ++i) {
            const char* name = entity.HeaderNameAt(i);
            Check(name != nullptr && entity.FindHeaderValue(name, 0) == entity.HeaderValueAt(i, 0));
        }
        ContentTypeField type;
        entity.ReadContentType(type);
        FindParameter(type, "boundary");
        DispositionField disposition;
        entity.ReadDisposition(disposition);
        FindParameter(disposition, "filename");
        entity.TransferEncoding();
        entity.ContentId();
        entity.ClassifyContent();
        entity.ClassifyDisposition();
        entity.IsUnknownEncoding();
        const std::size_t decoded = entity.DecodedBody(nullptr, 0);
        std::string octets(decoded, '\0');
        Check(entity.DecodedBody(octets.empty() ? nullptr : &octets[0], octets.size()) == decoded);
        TextBuffer scratch;
        std::string_view decoded_text;
        entity.DecodedBodyText(scratch, decoded_text);
    }

    // The same octets as the body of a Date field, and as a single header value.
    DateField field;
    field.working.Set(std::string(text.c_str()).c_str());
    if (field.ParseDateField()) {
        char formatted[128];
        field.date.FormatDateTime(formatted, sizeof formatted, true, true, true, true, true);
    }
    FieldText cleaned(text.c_str());
    cleaned.CleanFieldBody();
    ContentTypeField type;
    type.working.Set(text.c_str());
    ParseContentType(type);
    return 0;
}
