#include "compose/seven_bit_form.h"

#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "core/byte_search.h"
#include "core/field_text.h"
#include "core/header_field.h"
#include "parse/content_type_field.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace xamo {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr int kDeepest = 32;

// One header field: where it starts and where its closing CR LF ends, its name and its body.
struct FieldSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view name;
    std::string_view body;
};

// The fields of a header block whose lines end in CR LF; a line that continues a field starts
// with a blank, and a line without a colon belongs to no field.
std::vector<FieldSpan> FieldsOf(std::string_view header) {
    std::vector<FieldSpan> fields;
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find("\r\n", at);
        while (end != kNone && end + 2 < header.size() &&
               (header[end + 2] == ' ' || header[end + 2] == '\t')) {
            end = header.find("\r\n", end + 2);
        }
        end = end == kNone ? header.size() : end + 2;
        const std::string_view line = header.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != kNone) {
            std::string_view name = line.substr(0, colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
                name.remove_suffix(1);
            }
            fields.push_back(FieldSpan{at, end, name, line.substr(colon + 1)});
        }
        at = end;
    }
    return fields;
}

// A field body as it is read: comments, line breaks and runs of blanks gone. Empty when it
// cannot be copied.
FieldText CleanBody(std::string_view body) {
    FieldText text;
    if (text.Assign(body.data(), body.size())) {
        text.CleanFieldBody();
    }
    return text;
}

struct EntityShape {
    bool multipart = false;
    bool enclosed = false; // message/rfc822: a whole message as the body
    bool text = true;      // text/*, and the default when no type is given
    std::string boundary;
    int encoding_field = -1; // the first Content-Transfer-Encoding field, or -1
    bool encoded = false;    // declared base64 or quoted-printable already
    bool lost = false;       // a multipart without a boundary: neither walked nor encodable
    bool declared_seven_bit = true;
};

EntityShape ShapeOf(const std::vector<FieldSpan>& fields) {
    EntityShape shape;
    bool typed = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldSpan& field = fields[i];
        if (!typed && NamesEqual(field.name, "Content-Type")) {
            typed = true;
            const FieldText clean = CleanBody(field.body);
            std::string_view type;
            std::string_view subtype;
            std::size_t parameters = kNone;
            if (ReadMediaType(clean.View(), type, subtype, parameters) == 2) {
                shape.text = NamesEqual(type, "text");
                shape.enclosed = NamesEqual(type, "message") && NamesEqual(subtype, "rfc822");
                std::string_view boundary;
                if (NamesEqual(type, "multipart") && parameters != kNone &&
                    FindParameterIn(clean.View().substr(parameters), "boundary", boundary) &&
                    !boundary.empty()) {
                    shape.multipart = true;
                    shape.boundary.assign(boundary.data(), boundary.size());
                } else {
                    shape.lost = NamesEqual(type, "multipart");
                }
            } else {
                shape.text = false;
            }
        } else if (shape.encoding_field < 0 &&
                   NamesEqual(field.name, "Content-Transfer-Encoding")) {
            shape.encoding_field = static_cast<int>(i);
            const FieldText clean = CleanBody(field.body);
            shape.encoded =
                NamesEqual(clean.View(), "base64") || NamesEqual(clean.View(), "quoted-printable");
            shape.declared_seven_bit = NamesEqual(clean.View(), "7bit");
        }
    }
    return shape;
}

// The header with every Content-Transfer-Encoding field left out and `replacement` where the
// first one was, or at the end when there was none.
void PutHeader(std::string& out, std::string_view header, const std::vector<FieldSpan>& fields,
               const EntityShape& shape, std::string_view replacement) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!NamesEqual(fields[i].name, "Content-Transfer-Encoding")) {
            continue;
        }
        out.append(header.substr(copied, fields[i].start - copied));
        if (static_cast<int>(i) == shape.encoding_field) {
            out.append(replacement);
        }
        copied = fields[i].end;
    }
    out.append(header.substr(copied)); // it ends with a field's CR LF, or is empty
    if (shape.encoding_field < 0) {
        out.append(replacement);
    }
}

EmailResult Rewrite(std::string_view entity, std::string& out, int depth);

// Where the next delimiter line of `boundary` starts at or after `from`: at the very start of the
// body or after a CR LF, followed by "--", a blank or the line end.
std::size_t NextDelimiter(std::string_view body, const std::string& delimiter, std::size_t from) {
    for (;;) {
        std::size_t at;
        if (from == 0 && body.compare(0, delimiter.size(), delimiter) == 0) {
            at = 0;
        } else {
            const std::size_t found = body.find(delimiter, from);
            if (found == kNone) {
                return kNone;
            }
            at = found;
            if (at < 2 || body[at - 1] != '\n' || body[at - 2] != '\r') {
                from = at + 1;
                continue;
            }
        }
        const std::size_t after = at + delimiter.size();
        if (after >= body.size() || body[after] == '-' || body[after] == ' ' ||
            body[after] == '\t' || body[after] == '\r') {
            return at;
        }
        from = at + 1;
    }
}

// A multipart body: every part rewritten, the text between them kept as it stands.
EmailResult RewriteParts(std::string_view body, const std::string& boundary, std::string& out,
                         int depth) {
    const std::string delimiter = "--" + boundary;
    std::size_t at = NextDelimiter(body, delimiter, 0);
    if (at == kNone) {
        return HasEightBitOctet(body) ? EmailResult::EightBitNotAccepted
                                      : (out.append(body), EmailResult::Success);
    }
    auto put_plain = [&out](std::string_view text) {
        if (HasEightBitOctet(text)) {
            return false;
        }
        out.append(text);
        return true;
    };
    if (!put_plain(body.substr(0, at))) {
        return EmailResult::EightBitNotAccepted;
    }
    for (;;) {
        const std::size_t line_end = body.find("\r\n", at);
        if (line_end == kNone) {
            return put_plain(body.substr(at)) ? EmailResult::Success
                                              : EmailResult::EightBitNotAccepted;
        }
        if (!put_plain(body.substr(at, line_end + 2 - at))) {
            return EmailResult::EightBitNotAccepted;
        }
        if (body.compare(at + delimiter.size(), 2, "--") == 0) {
            return put_plain(body.substr(line_end + 2)) ? EmailResult::Success
                                                        : EmailResult::EightBitNotAccepted;
        }
        const std::size_t start = line_end + 2;
        const std::size_t next = NextDelimiter(body, delimiter, line_end);
        if (next == kNone) {
            return Rewrite(body.substr(start), out, depth + 1);
        }
        // The CR LF before the next delimiter line belongs to it, not to the part.
        const std::size_t end = next - 2 < start ? start : next - 2;
        const EmailResult part = Rewrite(body.substr(start, end - start), out, depth + 1);
        if (part != EmailResult::Success) {
            return part;
        }
        out.append(body.substr(end, next - end));
        at = next;
    }
}

EmailResult Rewrite(std::string_view entity, std::string& out, int depth) {
    if (!HasEightBitOctet(entity)) {
        out.append(entity);
        return EmailResult::Success;
    }
    if (depth > kDeepest) {
        return EmailResult::EightBitNotAccepted;
    }
    std::string_view header;
    std::string_view body;
    if (entity.compare(0, 2, "\r\n") == 0) {
        body = entity.substr(2);
    } else {
        const std::size_t end = entity.find("\r\n\r\n");
        if (end == kNone) {
            return EmailResult::EightBitNotAccepted; // all header
        }
        header = entity.substr(0, end + 2);
        body = entity.substr(end + 4);
    }
    if (HasEightBitOctet(header)) {
        return EmailResult::EightBitNotAccepted;
    }
    const std::vector<FieldSpan> fields = FieldsOf(header);
    const EntityShape shape = ShapeOf(fields);
    if (shape.multipart || shape.enclosed) {
        if (shape.encoding_field >= 0 && !shape.declared_seven_bit) {
            PutHeader(out, header, fields, shape, "Content-Transfer-Encoding: 7bit\r\n");
        } else {
            out.append(header);
        }
        out.append("\r\n");
        return shape.multipart ? RewriteParts(body, shape.boundary, out, depth)
                               : Rewrite(body, out, depth + 1);
    }
    if (shape.encoded || shape.lost) {
        return EmailResult::EightBitNotAccepted; // encoded twice, or a multipart encoded
    }
    FieldText encoded;
    const bool made = shape.text
                          ? EncodeQuotedPrintable(encoded, body.data(), body.size(), true, false)
                          : EncodeBase64(encoded, body.data(), body.size(), false);
    if (!made) {
        return EmailResult::NoMemory;
    }
    PutHeader(out, header, fields, shape,
              shape.text ? "Content-Transfer-Encoding: quoted-printable\r\n"
                         : "Content-Transfer-Encoding: base64\r\n");
    out.append("\r\n");
    out.append(encoded.View());
    // Base64 ends without a line break; a body that ended with one keeps it, so that what
    // follows (a delimiter's CR LF, or nothing) still starts where it did.
    if (!shape.text && body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") {
        out.append("\r\n");
    }
    return EmailResult::Success;
}

} // namespace

EmailResult MakeSevenBit(std::string_view entity, std::string& out) {
    try {
        return Rewrite(entity, out, 0);
    } catch (const std::bad_alloc&) {
        return EmailResult::NoMemory;
    }
}

} // namespace xamo
