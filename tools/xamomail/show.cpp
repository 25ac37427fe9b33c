// xamomail show: a message as a person reads it, or as JSON for scripts. Every text from the
// message goes through ForTerminal: texts in another charset than the terminal's UTF-8 are shown
// as ISO-8859-1 rather than as broken sequences, and control characters as escapes; the octets
// themselves are what --json and extract give.
#include "commands.h"
#include "common.h"
#include "dkim_options.h"
#include "message_view.h"
#include "platform.h"

#include <cstdio>
#include <map>
#include <string>

namespace xamomail {

namespace {

const char kShowHelp[] =
    "Usage: xamomail show FILE [--headers] [--json] [--html]\n"
    "                          [--verify [--dkim-key NAME=FILE]...]\n"
    "\n"
    "Shows a message: From, To, Cc, Reply-To, date and subject (encoded words decoded),\n"
    "the body text, then the tree of its parts with content types, decoded sizes and file\n"
    "names; nested messages are shown indented. A report (bounce, delivery notice, read\n"
    "receipt) also shows its type, its fields and each recipient's fields (\"report\" in JSON).\n"
    "\n"
    "  --headers   also list every header field\n"
    "  --json      print the same as JSON (UTF-8; octets that are not UTF-8 are read as\n"
    "              ISO-8859-1)\n"
    "  --html      prefer the HTML body of a multipart/alternative message\n";

// An empty type marks a part without a Content-Type field, which MIME reads as text/plain; the
// added note keeps it apart from a part that declares that type. With type "text/html" and charset
// "utf-8" the label is "text/html; charset=utf-8".
std::string PartLabel(const PartView& part) {
    std::string label = part.type.empty() ? "text/plain (no Content-Type)" : part.type;
    if (!part.charset.empty()) {
        label += "; charset=" + part.charset;
    }
    return label;
}

// Declared ahead because it and PrintPart call each other: a part may hold a message, and a
// message has a root part.
void PrintMessageText(const MessageView& view, const std::string& indent, bool headers, bool body);

// Prints one line for the part, then recurses: children go two spaces deeper and a nested message
// four. For a part at indent 2, children start at column 4 and the nested message's fields at
// column 6.
void PrintPart(const PartView& part, const std::string& indent, bool headers) {
    std::string line = indent + PartLabel(part);
    // JsonPart makes the same test before writing "size", so both outputs leave it out for the
    // same parts; keep the two in step.
    if (part.role != "multipart") {
        line += "  " + FormatSize(static_cast<uint64_t>(part.size));
    }
    if (!part.filename.empty()) {
        line += "  \"" + part.filename + "\"";
    }
    line += "  [" + part.role + "]";
    if (!part.description.empty()) {
        line += "  (" + part.description + ")";
    }
    // The line is put together first and escaped as a whole, because the type, file name and
    // description can all come from the message.
    std::printf("%s\n", ForTerminal(line).c_str());
    for (const PartView& child : part.children) {
        PrintPart(child, indent + "  ", headers);
    }
    if (part.message) {
        // Passing false for the body keeps a nested message to its fields and part tree; only the
        // outermost message prints its text.
        PrintMessageText(*part.message, indent + "    ", headers, false);
    }
}

void PrintMessageText(const MessageView& view, const std::string& indent, bool headers, bool body) {
    auto line = [&](const char* label, const std::string& value) {
        if (!value.empty()) {
            std::printf("%s%-10s%s\n", indent.c_str(), label, ForTerminal(value).c_str());
        }
    };
    if (headers) {
        for (const auto& field : view.headers) {
            std::printf("%s%s\n", indent.c_str(),
                        ForTerminal(field.first + ": " + field.second).c_str());
        }
        std::printf("%s\n", indent.empty() ? "" : indent.c_str());
    }
    line("From:", FormatAddresses(view.from));
    line("Sender:", FormatAddresses(view.sender));
    line("To:", FormatAddresses(view.to));
    line("Cc:", FormatAddresses(view.cc));
    line("Bcc:", FormatAddresses(view.bcc));
    line("Reply-To:", FormatAddresses(view.reply_to));
    line("Date:", view.date);
    line("Subject:", view.subject);
    if (body) {
        PrintReport(view.report, indent);
        std::string text = ForTerminal(CrlfToNewline(view.body));
        std::printf("\n");
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!text.empty() && text.back() != '\n') {
            std::printf("\n");
        }
        std::printf("\nParts:\n");
        PrintPart(view.root, indent + "  ", headers);
    } else {
        PrintPart(view.root, indent, headers);
    }
}

// Writes one flat array: mailboxes outside groups first, then the members of each group, so the
// order may differ from the header's. One mailbox and a group of two give three objects, and no
// mailboxes give []. Group names are not written here; JsonMessage adds them under "groups".
void JsonMailboxes(JsonWriter& json, const AddressView& addresses) {
    json.BeginArray();
    auto one = [&](const MailboxView& mailbox) {
        json.BeginObject();
        json.Key("name");
        json.String(mailbox.name);
        json.Key("address");
        json.String(mailbox.address);
        json.EndObject();
    };
    for (const MailboxView& mailbox : addresses.mailboxes) {
        one(mailbox);
    }
    for (const GroupView& group : addresses.groups) {
        for (const MailboxView& mailbox : group.members) {
            one(mailbox);
        }
    }
    json.EndArray();
}

void JsonMessage(JsonWriter& json, const MessageView& view, bool headers,
                 const DkimCheck* dkim = nullptr);

void JsonPart(JsonWriter& json, const PartView& part, bool headers) {
    json.BeginObject();
    json.Key("type");
    // The default type is written without the note PartLabel adds, so a script reads a plain media
    // type.
    json.String(part.type.empty() ? "text/plain" : part.type);
    json.Key("role");
    json.String(part.role);
    if (part.role != "multipart") {
        json.Key("size");
        json.Number(part.size);
    }
    // Leaves the key out when the value is empty, so a reader must test for it; JsonMessage, in
    // contrast, writes "date" and "subject" even when they are empty.
    auto optional = [&](const char* key, const std::string& value) {
        if (!value.empty()) {
            json.Key(key);
            json.String(value);
        }
    };
    optional("charset", part.charset);
    optional("encoding", part.encoding);
    optional("disposition", part.disposition);
    optional("filename", part.filename);
    optional("description", part.description);
    if (!part.children.empty()) {
        json.Key("parts");
        json.BeginArray();
        for (const PartView& child : part.children) {
            JsonPart(json, child, headers);
        }
        json.EndArray();
    }
    if (part.message) {
        json.Key("message");
        JsonMessage(json, *part.message, headers);
    }
    json.EndObject();
}

void JsonMessage(JsonWriter& json, const MessageView& view, bool headers, const DkimCheck* dkim) {
    json.BeginObject();
    struct Field {
        const char* key;
        const AddressView* addresses;
    } fields[] = {{"from", &view.from}, {"sender", &view.sender}, {"to", &view.to},
                  {"cc", &view.cc},     {"bcc", &view.bcc},       {"reply_to", &view.reply_to}};
    for (const Field& field : fields) {
        json.Key(field.key);
        JsonMailboxes(json, *field.addresses);
    }
    bool any_group = false;
    for (const Field& field : fields) {
        any_group = any_group || !field.addresses->groups.empty();
    }
    if (any_group) {
        json.Key("groups");
        json.BeginObject();
        for (const Field& field : fields) {
            if (field.addresses->groups.empty()) {
                continue;
            }
            json.Key(field.key);
            json.BeginArray();
            for (const GroupView& group : field.addresses->groups) {
                json.BeginObject();
                json.Key("name");
                json.String(group.name);
                json.Key("members");
                AddressView members;
                members.mailboxes = group.members;
                JsonMailboxes(json, members);
                json.EndObject();
            }
            json.EndArray();
        }
        json.EndObject();
    }
    json.Key("date");
    json.String(view.date);
    json.Key("subject");
    json.String(view.subject);
    json.Key("body");
    json.BeginObject();
    json.Key("format");
    json.String(view.body_format);
    json.Key("charset");
    json.String(view.body_charset);
    json.Key("text");
    json.String(CrlfToNewline(view.body));
    json.EndObject();
    if (headers) {
        json.Key("headers");
        json.BeginArray();
        for (const auto& field : view.headers) {
            json.BeginObject();
            json.Key("name");
            json.String(field.first);
            json.Key("value");
            json.String(field.second);
            json.EndObject();
        }
        json.EndArray();
    }
    if (view.report.present) {
        json.Key("report");
        JsonReport(json, view.report);
    }
    json.Key("parts");
    JsonPart(json, view.root, headers);
    if (dkim != nullptr) {
        json.Key("dkim");
        JsonDkimCheck(json, *dkim);
        json.Key("authentication_results");
        json.String(dkim->authentication_results);
    }
    json.EndObject();
}

} // namespace

// Leaves stdout unflushed; RunShow flushes it afterwards and turns a failure into the exit status.
void PrintMessage(const MessageView& view, bool headers, bool as_json) {
    if (as_json) {
        JsonWriter json(stdout);
        JsonMessage(json, view, headers);
        json.Finish();
    } else {
        PrintMessageText(view, "", headers, true);
    }
}

int RunShow(Arguments& args) {
    std::string file;
    bool headers = false;
    bool as_json = false;
    bool html = false;
    bool verify = false;
    std::map<std::string, std::string> dkim_keys;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kShowHelp, stdout);
            std::fputs(kDkimShowHelp, stdout);
            std::fputs("  --help      show this help\n", stdout);
            return kExitOk;
        }
        std::string value;
        if (args.Value("--dkim-key", value)) {
            std::string error = args.error();
            if (error.empty() && !ReadDkimKey(value, dkim_keys, error)) {
                // error set
            }
            if (!error.empty()) {
                return UsageError("show", error);
            }
            continue;
        }
        if (args.Flag("--headers")) {
            headers = true;
        } else if (args.Flag("--json")) {
            as_json = true;
        } else if (args.Flag("--html")) {
            html = true;
        } else if (args.Flag("--verify")) {
            verify = true;
        } else if (args.Peek().size() > 1 && args.Peek()[0] == '-') {
            return UsageError("show", "unknown option '" + args.Peek() + "'");
        } else if (file.empty()) {
            file = args.Take();
        } else {
            return UsageError("show", "only one FILE may be given");
        }
    }
    if (file.empty()) {
        return UsageError("show", "no FILE given");
    }
    if (!dkim_keys.empty() && !verify) {
        return UsageError("show", "--dkim-key is used only with --verify");
    }
    if (!FileExists(file)) {
        return Fail("show: cannot open '" + file + "'");
    }
    MessageGuard message;
    int32_t rc = Xamo_EmailLoadMessage(message.Out(), FileNameForSystem(file).c_str());
    if (rc != XAMO_SUCCESS) {
        return FailCode("show: cannot read '" + file + "'", rc);
    }
    MessageView view;
    rc = ReadMessageView(message.get(), html, view);
    if (rc != XAMO_SUCCESS) {
        return FailCode("show: cannot read '" + file + "'", rc);
    }
    DkimCheck dkim;
    if (verify) {
        rc = VerifyDkim(message.get(), dkim_keys, dkim);
        if (rc != XAMO_SUCCESS) {
            return FailCode("show: cannot verify '" + file + "'", rc);
        }
    }
    if (as_json) {
        JsonWriter json(stdout);
        JsonMessage(json, view, headers, verify ? &dkim : nullptr);
        json.Finish();
    } else {
        PrintMessage(view, headers, false);
        if (verify) {
            PrintDkimCheck(dkim);
        }
    }
    if (std::fflush(stdout) != 0) {
        return Fail("show: cannot write the output");
    }
    return verify && !dkim.AnyPass() ? kExitFailed : kExitOk;
}

} // namespace xamomail
