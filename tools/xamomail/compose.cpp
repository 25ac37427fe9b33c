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
    "  --body FILE|-        plain-text body from FILE, or standard input with -\n"
    "  --html FILE          HTML body (with --body: both as alternatives)\n"
    "  --attach FILE        attach a file (repeatable)\n"
    "  --header 'N: V'      extra header field (repeatable)\n"
    "  --charset NAME       charset of the texts given (default: UTF-8 for files, the\n"
    "                       command line's for names and subject)\n";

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
        take("--body", options.body_file) || take("--html", options.html_file) ||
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
    "                        [--subject TEXT] [--body FILE|-] [--html FILE]\n"
    "                        [--attach FILE]... -o OUT\n"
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
                const ComposeOptions& options, const std::string& command) {
    Mailbox parsed = ParseMailbox(text);
    std::string name;
    std::string charset = options.charset.empty() ? CommandLineCharset() : options.charset;
    if (!parsed.name.empty() && !HeaderText(parsed.name, charset, TextUse::DisplayName, name)) {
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
    std::string charset = options.charset.empty() ? CommandLineCharset() : options.charset;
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
    if (!Check(Xamo_EmailAllocateMessage(message.Out()), command, "cannot create a message")) {
        return false;
    }
    XamoMessageHandle* m = message.get();
    if (!AddMailbox(m, options.from, 0, options, command)) {
        return false;
    }
    for (const std::string& text : options.to) {
        if (!AddMailbox(m, text, XAMO_RECIPIENT_TO, options, command)) {
            return false;
        }
    }
    for (const std::string& text : options.cc) {
        if (!AddMailbox(m, text, XAMO_RECIPIENT_CC, options, command)) {
            return false;
        }
    }
    for (const std::string& text : options.bcc) {
        if (!AddMailbox(m, text, XAMO_RECIPIENT_BCC, options, command)) {
            return false;
        }
    }
    for (const std::string& text : options.reply_to) {
        if (!AddMailbox(m, text, -1, options, command)) {
            return false;
        }
    }
    if (options.has_subject) {
        std::string subject;
        std::string charset = options.charset.empty() ? CommandLineCharset() : options.charset;
        if (!HeaderText(options.subject, charset, TextUse::Subject, subject)) {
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
        if (!Check(Xamo_EmailAddAttachment(m, path.c_str(), XAMO_ENCODING_BASE64, name.c_str(),
                                           nullptr),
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
    int32_t rc = Xamo_EmailSaveMessage(message.get(), output.c_str(), XAMO_SAVE_OVERWRITE);
    if (rc != XAMO_SUCCESS) {
        return FailCode("compose: cannot write '" + output + "'", rc);
    }
    return kExitOk;
}

} // namespace xamomail
