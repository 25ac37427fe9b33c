// xamomail compose: builds a message from options and writes it to a file.
#include "compose.h"

#include "commands.h"
#include "common.h"
#include "platform.h"
#include "temp_file.h"

#include <cstdio>
#include <random>
#include <string>

namespace xamomail {

const char kComposeOptionsHelp[] =
    "  --from ADDR          author, \"Name <addr>\" or addr (required)\n"
    "  --to ADDR            recipient (repeatable)\n"
    "  --cc ADDR            copy recipient (repeatable)\n"
    "  --bcc ADDR           blind copy recipient, never named in the header (repeatable)\n"
    "  --reply-to ADDR      Reply-To mailbox (repeatable)\n"
    "  --subject TEXT       subject; text outside US-ASCII is sent as encoded words\n"
    "  --text FILE|-        plain-text body (UTF-8) from FILE, or standard input with -\n"
    "  --body FILE|-        the same as --text\n"
    "  --html FILE          HTML body (with --text: both as alternatives)\n"
    "  --related FILE[=CID] a file the HTML shows inline as cid:CID (repeatable; without\n"
    "                       =CID one is made, and printed to standard error)\n"
    "  --attach FILE[;type=T][;name=N]\n"
    "                       attach a file (repeatable), typed T (default: from its\n"
    "                       extension) and named N (default: its own name)\n"
    "  --header 'N: V'      extra header field (repeatable)\n"
    "  --charset NAME       charset of the texts given (default: UTF-8; another one\n"
    "                       allows neither --related nor a ;type or ;name)\n";

bool ReadComposeOption(Arguments& args, ComposeOptions& options, std::string* error) {
    std::string value;
    auto take = [&](const char* name, std::string& target, const char* alias = nullptr) {
        if (!args.Value(name, value, alias)) {
            return false;
        }
        if (!args.error().empty()) {
            *error = args.error();
        }
        target = value;
        return true;
    };
    auto push = [&](const char* name, std::vector<std::string>& target) {
        if (!args.Value(name, value)) {
            return false;
        }
        if (!args.error().empty()) {
            *error = args.error();
        }
        target.push_back(value);
        return true;
    };
    if (take("--from", options.from) || push("--to", options.to) || push("--cc", options.cc) ||
        push("--bcc", options.bcc) || push("--reply-to", options.reply_to) ||
        take("--body", options.body_file) || take("--text", options.body_file) ||
        take("--html", options.html_file) || push("--related", options.related) ||
        push("--attach", options.attachments) || push("--header", options.headers) ||
        take("--charset", options.charset)) {
        return true;
    }
    if (take("--subject", options.subject)) {
        options.has_subject = true;
        return true;
    }
    return false;
}

namespace {

const char kComposeHelp[] =
    "Usage: xamomail compose --from ADDR [--to ADDR]... [--cc ADDR]... [--bcc ADDR]...\n"
    "                        [--subject TEXT] [--text FILE|-] [--html FILE]\n"
    "                        [--related FILE[=CID]]... [--attach FILE[;type=T][;name=N]]...\n"
    "                        -o OUT\n"
    "\n"
    "Writes a message to OUT (\"-\": standard output) without sending it. The file is a\n"
    "draft: it carries \"X-Unsent: 1\" and gets its Date and Message-ID when it is sent.\n"
    "\n";

const char kComposeHelpTail[] = "  -o, --output OUT     file to write (replaced if it exists)\n"
                                "  --help               show this help\n";

struct Mailbox {
    std::string name;
    std::string address;
};

Mailbox ParseMailbox(const std::string& text) {
    Mailbox mailbox;
    std::string trimmed = Trim(text);
    std::size_t open = trimmed.rfind('<');
    if (!trimmed.empty() && trimmed.back() == '>' && open != std::string::npos) {
        mailbox.address = Trim(trimmed.substr(open + 1, trimmed.size() - open - 2));
        mailbox.name = Trim(trimmed.substr(0, open));
        if (mailbox.name.size() >= 2 && mailbox.name.front() == '"' && mailbox.name.back() == '"') {
            std::string inner;
            for (std::size_t i = 1; i + 1 < mailbox.name.size(); ++i) {
                if (mailbox.name[i] == '\\' && i + 2 < mailbox.name.size()) {
                    ++i;
                }
                inner += mailbox.name[i];
            }
            mailbox.name = inner;
        }
    } else {
        mailbox.address = trimmed;
    }
    return mailbox;
}

// RFC 2047 encoded words through the library, folded onto continuation lines as it makes
// them, or on one line (words joined by a space) for a parameter value.
bool EncodeWords(const std::string& text, const std::string& charset, bool one_line,
                 std::string& out) {
    uint32_t size = 0;
    int32_t rc = Xamo_EmailEncodeHeaderText(text.c_str(), charset.c_str(), XAMO_ENCODING_BASE64,
                                            nullptr, &size);
    if (rc != XAMO_SUCCESS || size == 0) {
        return false;
    }
    std::string buffer(size, '\0');
    uint32_t capacity = size;
    rc = Xamo_EmailEncodeHeaderText(text.c_str(), charset.c_str(), XAMO_ENCODING_BASE64, &buffer[0],
                                    &capacity);
    if (rc != XAMO_SUCCESS || capacity >= size) {
        return false;
    }
    buffer.resize(capacity);
    if (!one_line) {
        out = buffer;
        return true;
    }
    out.clear();
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] == '\r' && i + 2 < buffer.size() && buffer[i + 1] == '\n') {
            out += ' ';
            i += 2; // CR LF and the space of the fold
            continue;
        }
        out += buffer[i];
    }
    return true;
}

// A header text that the library takes as it is: plain ASCII stays, anything else (octets
// above 127, quotes or backslashes in a name, line breaks) becomes encoded words.
enum class TextUse { Subject, DisplayName, FileName };

bool HeaderText(const std::string& text, const std::string& charset, TextUse use,
                std::string& out) {
    bool is_name = use != TextUse::Subject;
    bool plain = IsAscii(text);
    for (char c : text) {
        if (c == '\r' || c == '\n' || (is_name && (c == '"' || c == '\\'))) {
            plain = false;
        }
    }
    if (plain) {
        out = text;
        return true;
    }
    return EncodeWords(text, charset, use == TextUse::FileName, out);
}

// A header text for a message with the library's UTF-8 option: text outside US-ASCII goes as
// it is (the library writes the encoded words), ASCII as HeaderText makes it.
bool Utf8HeaderText(const std::string& text, TextUse use, std::string& out) {
    if (!IsAscii(text)) {
        out = LenientUtf8(text);
        return true;
    }
    return HeaderText(text, "UTF-8", use, out);
}

std::string ToCrlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool IsSevenBitText(const std::string& text) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 128) {
            return false;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line = 0;
            ++i;
            continue;
        }
        if (++line > 78) {
            return false;
        }
    }
    return true;
}

bool ReadText(const std::string& path, const std::string& what, const std::string& command,
              std::string& out) {
    bool ok = path == "-" ? ReadStdin(out) : ReadFile(path, out);
    if (!ok) {
        Fail(command + ": cannot read the " + what + " '" + path + "'");
        return false;
    }
    if (out.find('\0') != std::string::npos) {
        Fail(command + ": the " + what + " '" + path + "' holds NUL octets; attach it instead");
        return false;
    }
    out = ToCrlf(out);
    return true;
}

std::string Base64Lines(const std::string& data) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() * 4 / 3 + data.size() / 38 + 8);
    std::size_t column = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(data[i]) << 16;
        std::size_t left = data.size() - i;
        if (left > 1) {
            group |= static_cast<unsigned char>(data[i + 1]) << 8;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(data[i + 2]);
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[group & 63] : '=';
        column += 4;
        if (column == 76 && i + 3 < data.size()) {
            out += "\r\n";
            column = 0;
        }
    }
    return out;
}

std::string RandomBoundary() {
    std::random_device seed;
    char text[64];
    std::snprintf(text, sizeof text, "=_xamomail_alt_%08x%08x", static_cast<unsigned>(seed()),
                  static_cast<unsigned>(seed()));
    return text;
}

// Prints the reason and answers false, for the building steps.
bool Refuse(const std::string& what) {
    Fail(what);
    return false;
}

bool Check(int32_t rc, const std::string& command, const std::string& what) {
    if (rc != XAMO_SUCCESS) {
        FailCode(command + ": " + what, rc);
        return false;
    }
    return true;
}

bool AddMailbox(XamoMessageHandle* message, const std::string& text, int32_t kind,
                const ComposeOptions& options, const std::string& command, bool utf8) {
    Mailbox parsed = ParseMailbox(text);
    std::string name;
    std::string charset = options.charset.empty() ? std::string("UTF-8") : options.charset;
    if (!parsed.name.empty() &&
        !(utf8 ? Utf8HeaderText(parsed.name, TextUse::DisplayName, name)
               : HeaderText(parsed.name, charset, TextUse::DisplayName, name))) {
        return Refuse(command + ": cannot encode the name in '" + text + "'");
    }
    XamoMailbox record;
    record.address = const_cast<char*>(parsed.address.c_str());
    record.display_name = name.empty() ? nullptr : const_cast<char*>(name.c_str());
    int32_t rc;
    if (kind == 0) {
        rc = Xamo_EmailAddAuthor(message, &record);
    } else if (kind == -1) {
        rc = Xamo_EmailAddReplyTo(message, &record);
    } else {
        rc = Xamo_EmailAddRecipient(message, &record, kind);
    }
    return Check(rc, command, "'" + text + "'");
}

// Body text: 7bit when it allows it, else quoted-printable, which stays readable.
int32_t TextEncoding(const std::string& text) {
    return IsSevenBitText(text) ? XAMO_ENCODING_7BIT : XAMO_ENCODING_QUOTED_PRINTABLE;
}

std::string TextCharset(const std::string& text, const ComposeOptions& options) {
    if (!options.charset.empty()) {
        return options.charset;
    }
    return IsAscii(text) ? "US-ASCII" : "UTF-8";
}

// The file name written for an attachment: its last path component, as encoded words when it
// is not plain ASCII.
bool AttachmentName(const std::string& path, const ComposeOptions& options, std::string& out) {
    std::string name = BaseName(path);
    std::string charset = options.charset.empty() ? std::string("UTF-8") : options.charset;
    return HeaderText(name, charset, TextUse::FileName, out);
}

// Plain and HTML bodies plus attachments: a multipart/mixed message whose first part is a
// multipart/alternative, given to the library as ready-encoded MIME entities.
bool BuildAlternativeWithAttachments(XamoMessageHandle* message, const std::string& plain,
                                     const std::string& html, const ComposeOptions& options,
                                     const std::string& command) {
    std::string boundary = RandomBoundary();
    std::string inner = "\r\n";
    auto add_part = [&](const std::string& text, const char* subtype) {
        inner += "--" + boundary + "\r\n";
        inner += std::string("Content-Type: text/") + subtype +
                 "; charset=" + TextCharset(text, options) + "\r\n";
        inner += "Content-Transfer-Encoding: base64\r\n\r\n";
        inner += Base64Lines(text) + "\r\n";
    };
    add_part(plain, "plain");
    add_part(html, "html");
    inner += "--" + boundary + "--\r\n";
    XamoMimeEntityInfo info = {};
    info.text = inner.c_str();
    info.format = 0;
    info.encoding = 7; // already encoded
    if (!Check(Xamo_EmailAddMimeEntity(message, &info, 0), command, "cannot add the bodies") ||
        !Check(Xamo_EmailAddMimeEntityHeader(
                   message, 0, "Content-Type",
                   ("multipart/alternative; boundary=\"" + boundary + "\"").c_str()),
               command, "cannot add the bodies")) {
        return false;
    }
    int32_t index = 1;
    for (const std::string& path : options.attachments) {
        std::string data;
        if (!ReadFile(path, data)) {
            return Refuse(command + ": cannot read the attachment '" + path + "'");
        }
        std::string name;
        if (!AttachmentName(path, options, name)) {
            return Refuse(command + ": cannot encode the name of '" + path + "'");
        }
        std::string encoded = Base64Lines(data);
        XamoMimeEntityInfo part = {};
        part.text = encoded.c_str();
        part.format = 0;
        part.encoding = 7;
        part.file_name = name.c_str();
        if (!Check(Xamo_EmailAddMimeEntity(message, &part, 0), command, "'" + path + "'") ||
            !Check(Xamo_EmailAddMimeEntityHeader(message, index, "Content-Type",
                                                 "application/octet-stream"),
                   command, "'" + path + "'") ||
            !Check(Xamo_EmailAddMimeEntityHeader(message, index, "Content-Transfer-Encoding",
                                                 "base64"),
                   command, "'" + path + "'")) {
            return false;
        }
        ++index;
    }
    return true;
}

// An --attach value: the file, then ";type=T" and ";name=N" in any order.
struct AttachmentOption {
    std::string path;
    std::string type;
    std::string name;
    bool typed_or_named = false;
};

bool ParseAttachment(const std::string& value, AttachmentOption& option, std::string& error) {
    std::size_t start = std::string::npos;
    for (const char* key : {";type=", ";name="}) {
        const std::size_t at = value.find(key);
        if (at != std::string::npos && (start == std::string::npos || at < start)) {
            start = at;
        }
    }
    option.path = value.substr(0, start);
    while (start != std::string::npos) {
        const std::size_t next = value.find(';', start + 1);
        const std::string item = value.substr(
            start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
        if (item.compare(0, 5, "type=") == 0) {
            option.type = item.substr(5);
        } else if (item.compare(0, 5, "name=") == 0) {
            option.name = item.substr(5);
        } else {
            error = "unknown attachment setting '" + item + "' in '" + value + "'";
            return false;
        }
        option.typed_or_named = true;
        start = next;
    }
    if (option.path.empty()) {
        error = "no file in --attach '" + value + "'";
        return false;
    }
    return true;
}

bool IsUtf8Charset(const std::string& charset) {
    std::string lower;
    for (char c : charset) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return lower.empty() || lower == "utf-8" || lower == "utf8";
}

// The texts, inline files and typed attachments through the library's own structure:
// text/plain, multipart/alternative, multipart/related and multipart/mixed as needed.
bool AddRichContent(XamoMessageHandle* m, const std::string& plain, const std::string& html,
                    const ComposeOptions& options, const std::string& command) {
    if (!options.body_file.empty() &&
        !Check(Xamo_EmailSetTextBody(m, LenientUtf8(plain).c_str()), command, "text body")) {
        return false;
    }
    if (!options.html_file.empty() &&
        !Check(Xamo_EmailSetHtmlBody(m, LenientUtf8(html).c_str()), command, "HTML body")) {
        return false;
    }
    int32_t index = 0;
    for (const std::string& value : options.related) {
        std::string path = value;
        std::string id;
        const std::size_t equals = value.rfind('=');
        if (equals != std::string::npos && !FileExists(value)) {
            path = value.substr(0, equals);
            id = value.substr(equals + 1);
        }
        if (!Check(Xamo_EmailAddRelatedFile(m, path.c_str(), id.empty() ? nullptr : id.c_str(),
                                            nullptr),
                   command, "related file '" + path + "'")) {
            return false;
        }
        if (id.empty()) {
            std::string made;
            int32_t code = XAMO_SUCCESS;
            made = GetText(
                [&](char* buffer, int32_t* size) {
                    return Xamo_EmailGetRelatedContentId(m, index, buffer, size);
                },
                &code);
            if (code == XAMO_SUCCESS) {
                std::fprintf(stderr, "xamomail: %s: %s is cid:%s\n", command.c_str(),
                             ForTerminal(path).c_str(), made.c_str());
            }
        }
        ++index;
    }
    for (const std::string& value : options.attachments) {
        AttachmentOption option;
        std::string error;
        if (!ParseAttachment(value, option, error)) {
            return Refuse(command + ": " + error);
        }
        const std::string name =
            LenientUtf8(option.name.empty() ? BaseName(option.path) : option.name);
        if (!Check(Xamo_EmailAddAttachmentFile(m, option.path.c_str(), name.c_str(),
                                               option.type.empty() ? nullptr : option.type.c_str(),
                                               0),
                   command, "attachment '" + option.path + "'")) {
            return false;
        }
    }
    return true;
}

} // namespace

bool BuildMessage(const ComposeOptions& options, const std::string& command,
                  MessageGuard& message) {
    if (options.from.empty()) {
        Fail(command + ": --from is required");
        return false;
    }
    std::string plain;
    std::string html;
    if (!options.body_file.empty() && !ReadText(options.body_file, "body", command, plain)) {
        return false;
    }
    if (!options.html_file.empty() && !ReadText(options.html_file, "HTML body", command, html)) {
        return false;
    }
    // The library's own structure and UTF-8 header texts, unless another charset is asked for.
    bool typed = !options.related.empty();
    for (const std::string& value : options.attachments) {
        AttachmentOption option;
        std::string error;
        if (!ParseAttachment(value, option, error)) {
            return Refuse(command + ": " + error);
        }
        typed = typed || option.typed_or_named;
    }
    const bool utf8 = IsUtf8Charset(options.charset) && !options.for_dialog;
    if (typed && options.for_dialog) {
        return Refuse(command + ": the dialog keeps neither --related nor a ;type or ;name");
    }
    if (typed && !utf8) {
        return Refuse(command + ": --related, ;type and ;name need UTF-8 texts (no --charset)");
    }
    if (!Check(Xamo_EmailAllocateMessage(message.Out()), command, "cannot create a message")) {
        return false;
    }
    XamoMessageHandle* m = message.get();
    if (utf8 &&
        !Check(Xamo_EmailSetMessageOptions(m, XAMO_MESSAGE_UTF8), command, "message options")) {
        return false;
    }
    if (!AddMailbox(m, options.from, 0, options, command, utf8)) {
        return false;
    }
    for (const std::string& text : options.to) {
        if (!AddMailbox(m, text, XAMO_RECIPIENT_TO, options, command, utf8)) {
            return false;
        }
    }
    for (const std::string& text : options.cc) {
        if (!AddMailbox(m, text, XAMO_RECIPIENT_CC, options, command, utf8)) {
            return false;
        }
    }
    for (const std::string& text : options.bcc) {
        if (!AddMailbox(m, text, XAMO_RECIPIENT_BCC, options, command, utf8)) {
            return false;
        }
    }
    for (const std::string& text : options.reply_to) {
        if (!AddMailbox(m, text, -1, options, command, utf8)) {
            return false;
        }
    }
    if (options.has_subject) {
        std::string subject;
        std::string charset = options.charset.empty() ? std::string("UTF-8") : options.charset;
        if (!(utf8 ? Utf8HeaderText(options.subject, TextUse::Subject, subject)
                   : HeaderText(options.subject, charset, TextUse::Subject, subject))) {
            return Refuse(command + ": cannot encode the subject");
        }
        if (!Check(Xamo_EmailSetSubject(m, subject.c_str()), command, "subject")) {
            return false;
        }
    }
    for (const std::string& field : options.headers) {
        std::size_t colon = field.find(':');
        if (colon == std::string::npos) {
            return Refuse(command + ": --header needs 'Name: value', got '" + field + "'");
        }
        std::string name = Trim(field.substr(0, colon));
        std::string value = Trim(field.substr(colon + 1));
        if (!Check(Xamo_EmailAddHeader(m, name.c_str(), value.c_str()), command,
                   "header '" + name + "'")) {
            return false;
        }
    }

    if (utf8) {
        return AddRichContent(m, plain, html, options, command);
    }
    bool both = !options.body_file.empty() && !options.html_file.empty();
    if (both && !options.attachments.empty()) {
        return BuildAlternativeWithAttachments(m, plain, html, options, command);
    }
    if (both) {
        XamoMimeEntityInfo info = {};
        std::string plain_charset = TextCharset(plain, options);
        std::string html_charset = TextCharset(html, options);
        info.text = plain.c_str();
        info.format = XAMO_FORMAT_PLAIN;
        info.charset = plain_charset.c_str();
        info.encoding = TextEncoding(plain);
        if (!Check(Xamo_EmailAddMimeEntity(m, &info, 1), command, "plain body")) {
            return false;
        }
        info.text = html.c_str();
        info.format = XAMO_FORMAT_HTML;
        info.charset = html_charset.c_str();
        info.encoding = TextEncoding(html);
        return Check(Xamo_EmailAddMimeEntity(m, &info, 1), command, "HTML body");
    }
    if (!options.body_file.empty() || !options.html_file.empty()) {
        const std::string& text = options.html_file.empty() ? plain : html;
        std::string charset = TextCharset(text, options);
        if (!Check(Xamo_EmailSetBody(
                       m, text.c_str(),
                       options.html_file.empty() ? XAMO_FORMAT_PLAIN : XAMO_FORMAT_HTML, nullptr,
                       charset.c_str(), static_cast<uint32_t>(TextEncoding(text))),
                   command, "body")) {
            return false;
        }
    }
    for (const std::string& path : options.attachments) {
        std::string name;
        if (!AttachmentName(path, options, name)) {
            return Refuse(command + ": cannot encode the name of '" + path + "'");
        }
        if (!Check(Xamo_EmailAddAttachment(m, FileNameForSystem(path).c_str(), XAMO_ENCODING_BASE64,
                                           name.c_str(), nullptr),
                   command, "attachment '" + path + "'")) {
            return false;
        }
    }
    return true;
}

int RunCompose(Arguments& args) {
    ComposeOptions options;
    std::string output;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kComposeHelp, stdout);
            std::fputs(kComposeOptionsHelp, stdout);
            std::fputs(kComposeHelpTail, stdout);
            return kExitOk;
        }
        std::string error;
        if (ReadComposeOption(args, options, &error)) {
            if (!error.empty()) {
                return UsageError("compose", error);
            }
        } else if (args.Value("--output", output, "-o")) {
            if (!args.error().empty()) {
                return UsageError("compose", args.error());
            }
        } else {
            return UsageError("compose", "unknown argument '" + args.Peek() + "'");
        }
    }
    if (output.empty()) {
        return UsageError("compose", "no output file given (-o OUT)");
    }
    if (options.from.empty()) {
        return UsageError("compose", "--from is required");
    }
    MessageGuard message;
    if (!BuildMessage(options, "compose", message)) {
        return kExitFailed;
    }
    if (output == "-") {
        TempFile temp;
        std::string text;
        if (temp.path().empty()) {
            return Fail("compose: cannot create a temporary file");
        }
        int32_t rc = Xamo_EmailSaveMessage(message.get(), temp.path().c_str(), XAMO_SAVE_OVERWRITE);
        if (rc != XAMO_SUCCESS) {
            return FailCode("compose: cannot write the message", rc);
        }
        if (!ReadFile(temp.path(), text)) {
            return Fail("compose: cannot read back the message");
        }
        SetStdoutBinary();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : Fail("compose: cannot write the output");
    }
    int32_t rc = Xamo_EmailSaveMessage(message.get(), FileNameForSystem(output).c_str(),
                                       XAMO_SAVE_OVERWRITE);
    if (rc != XAMO_SUCCESS) {
        return FailCode("compose: cannot write '" + output + "'", rc);
    }
    return kExitOk;
}

} // namespace xamomail
