// The file name an attachment offers, read as today's mail programs write it.
#include "parse/attachment_name.h"

#include "codec/charset_text.h"
#include "codec/header_text.h"
#include "core/file_name.h"
#include "parse/content_type_field.h"
#include "parse/extended_parameter.h"

#include <new>
#include <vector>

namespace xamo {

namespace {

// The length of the UTF-8 sequence at `i` when it encodes a character a file name must not show:
// a C1 control (U+0080 to U+009F) or a bidirectional override, embedding or isolate, which can
// make a name read backwards ("report\u202Efdp.exe"); 0 otherwise.
std::size_t HiddenControlAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        return next >= 0x80 && next <= 0x9F ? 2 : 0;
    }
    if (c == 0xE2 && i + 2 < text.size()) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
            (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
            return 3;
        }
    }
    return 0;
}

// A parameter that names a file, in UTF-8: an extended value from its declared charset, a plain
// one with its encoded words decoded.
bool NameParameterUtf8(const std::vector<MimeParameter>& parameters, const char* attribute,
                       std::string& name, bool& charset_unknown) {
    const ExtendedParameter value = ReadExtendedParameter(parameters, attribute);
    if (!value.present || value.octets.empty()) {
        return false;
    }
    name.clear();
    if (value.declared) {
        charset_unknown = !AppendAsUtf8(value.charset, value.octets, name);
    } else if (value.extended) {
        AppendUndeclaredAsUtf8(value.octets, name);
    } else if (!DecodeHeaderTextToUtf8(name, value.octets.c_str(), charset_unknown)) {
        throw std::bad_alloc();
    }
    return true;
}

} // namespace

std::string OfferedFilenameUtf8(const MimeEntity& entity, bool& charset_unknown) {
    charset_unknown = false;
    std::string name;
    DispositionField disposition;
    entity.ReadDisposition(disposition);
    if (!NameParameterUtf8(disposition.parameters, "filename", name, charset_unknown)) {
        ContentTypeField type;
        entity.ReadContentType(type);
        if (!NameParameterUtf8(type.parameters, "name", name, charset_unknown)) {
            return std::string();
        }
    }
    return name;
}

std::string AttachmentFilenameUtf8(const MimeEntity& entity, bool& charset_unknown) {
    // The shared file-name rules work on octets; the hidden UTF-8 controls go first. The name
    // is not cut (its room allows the "_" a device name gets), so that no UTF-8 sequence is split.
    const std::string shown = ShowableFileName(OfferedFilenameUtf8(entity, charset_unknown));
    return shown.empty() ? shown : SafeFileName(shown, shown.size() + 1);
}

std::string ShowableFileName(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (const std::size_t hidden = HiddenControlAt(name, i)) {
            shown += '_';
            i += hidden - 1;
        } else {
            shown += c < 0x20 || c == 0x7F ? '_' : name[i];
        }
    }
    return shown;
}

} // namespace xamo
