// xamomail extract: saves every attachment of a message, decoded, into one folder.
#include "commands.h"
#include "common.h"
#include "message_view.h"
#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace xamomail {

namespace {

const char kExtractHelp[] =
    "Usage: xamomail extract FILE [-d DIR] [--force]\n"
    "\n"
    "Saves every attachment of the message FILE, decoded, into DIR (default: the current\n"
    "folder) and prints what it wrote. File names come from the message, cleaned of path\n"
    "separators and other characters that file names may not hold, so nothing is written\n"
    "outside DIR. Every file is written as a new one: an existing entry is never opened or\n"
    "followed, and a numbered name (name-1.ext) is used instead, unless --force is given.\n"
    "\n"
    "  -d, --dir DIR   folder to write into (created if missing)\n"
    "  --force         replace existing regular files (the new file takes over the name;\n"
    "                  other names of the old file and links are left alone)\n"
    "  --help          show this help\n";

bool IsReservedDeviceName(const std::string& name) {
    // Windows opens devices for these names whatever the extension.
    std::string base = ToLower(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    static const char* const kReserved[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* reserved : kReserved) {
        if (base == reserved) {
            return true;
        }
    }
    if (base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
        base[3] >= '0' && base[3] <= '9') {
        return true;
    }
    return false;
}

std::string ExtensionForType(const std::string& type) {
    static const struct {
        const char* type;
        const char* extension;
    } kTypes[] = {
        {"text/plain", ".txt"},        {"text/html", ".html"},      {"text/calendar", ".ics"},
        {"message/rfc822", ".eml"},    {"image/png", ".png"},       {"image/jpeg", ".jpg"},
        {"image/gif", ".gif"},         {"application/pdf", ".pdf"}, {"application/zip", ".zip"},
        {"application/json", ".json"}, {"text/csv", ".csv"},        {"application/xml", ".xml"}};
    for (const auto& entry : kTypes) {
        if (type == entry.type) {
            return entry.extension;
        }
    }
    return ".bin";
}

// The names one run of extract hands out: for each offered name the next number to try
// (name, name-1, name-2...), so that N attachments of one name take N attempts in all, and
// every name already written in this run, which is never used again.
class FreeNames {
public:
    // The candidate after `name`'s last one; Taken() moves past it.
    std::string Next(const std::string& name) {
        std::string key = ToLower(name);
        uint64_t& attempt = next_[key];
        for (;;) {
            std::string candidate = Numbered(name, attempt);
            if (used_.count(ToLower(candidate)) == 0) {
                return candidate;
            }
            ++attempt;
        }
    }
    void Taken(const std::string& name) { ++next_[ToLower(name)]; }
    void Written(const std::string& name, const std::string& candidate) {
        used_.insert(ToLower(candidate));
        Taken(name);
    }

private:
    static std::string Numbered(const std::string& name, uint64_t attempt) {
        if (attempt == 0) {
            return name;
        }
        std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) {
            return name + "-" + std::to_string(attempt);
        }
        return name.substr(0, dot) + "-" + std::to_string(attempt) + name.substr(dot);
    }

    std::unordered_map<std::string, uint64_t> next_;
    std::unordered_set<std::string> used_;
};

// A name for a temporary file in the folder, unlikely to be taken.
std::string TemporaryName() {
    static std::mt19937_64 random{std::random_device{}()};
    char text[40];
    std::snprintf(text, sizeof text, ".xamomail-%016llx.part",
                  static_cast<unsigned long long>(random()));
    return text;
}

// Replaces the regular file `name` with a new one holding data: the data goes into a new file
// of its own first, which then takes the name over, so a file that `name` shares with another
// name or folder keeps its content.
OutputFolder::Created ReplaceFile(OutputFolder& folder, const std::string& name,
                                  const std::string& data) {
    for (;;) {
        std::string temporary = TemporaryName();
        OutputFolder::Created made = folder.WriteNew(temporary, data);
        if (made == OutputFolder::Created::NameTaken) {
            continue;
        }
        if (made == OutputFolder::Created::Failed) {
            return made;
        }
        if (folder.Replace(temporary, name)) {
            return OutputFolder::Created::Written;
        }
        folder.Remove(temporary);
        return OutputFolder::Created::NameTaken; // became something else meanwhile
    }
}

// Writes data under the first free name for `name`; with force, a regular file of that name
// is replaced. `written` receives the name used (or tried, on failure).
bool WriteAttachment(OutputFolder& folder, FreeNames& names, const std::string& name,
                     const std::string& data, bool force, std::string& written) {
    for (;;) {
        written = names.Next(name);
        OutputFolder::Created made = folder.WriteNew(written, data);
        if (made == OutputFolder::Created::NameTaken && force &&
            folder.Look(written) == OutputFolder::Entry::RegularFile) {
            made = ReplaceFile(folder, written, data);
        }
        if (made == OutputFolder::Created::Failed) {
            return false;
        }
        if (made == OutputFolder::Created::Written) {
            names.Written(name, written);
            return true;
        }
        names.Taken(name);
    }
}

} // namespace

// A name that stays a plain file name in DIR on every system: no separators, no control
// characters or characters Windows refuses, no "." or "..", no leading dot, no device name,
// at most 200 octets. Empty when nothing usable is left.
std::string SafeFileName(const std::string& offered) {
    std::string name;
    for (unsigned char c : offered) {
        bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                   c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        name += bad ? '_' : static_cast<char>(c);
    }
    // Windows drops trailing dots and spaces; leading ones make hidden or odd names.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
    std::size_t start = name.find_first_not_of(' ');
    name = start == std::string::npos ? std::string() : name.substr(start);
    if (!name.empty() && name[0] == '.') {
        name[0] = '_';
    }
    if (name.empty()) {
        return name;
    }
    if (IsReservedDeviceName(name)) {
        name = "_" + name;
    }
    const std::size_t kMax = 200;
    if (name.size() > kMax) {
        std::size_t dot = name.rfind('.');
        std::string extension =
            (dot != std::string::npos && name.size() - dot <= 16) ? name.substr(dot) : "";
        std::size_t keep = kMax - extension.size();
        // Do not cut inside a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name = name.substr(0, keep) + extension;
    }
    return name;
}

int RunExtract(Arguments& args) {
    std::string file;
    std::string dir = ".";
    bool force = false;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kExtractHelp, stdout);
            return kExitOk;
        }
        if (args.Value("--dir", dir, "-d")) {
            if (!args.error().empty()) {
                return UsageError("extract", args.error());
            }
        } else if (args.Flag("--force", "-f")) {
            force = true;
        } else if (args.Peek().size() > 1 && args.Peek()[0] == '-') {
            return UsageError("extract", "unknown option '" + args.Peek() + "'");
        } else if (file.empty()) {
            file = args.Take();
        } else {
            return UsageError("extract", "only one FILE may be given");
        }
    }
    if (file.empty()) {
        return UsageError("extract", "no FILE given");
    }
    if (dir.empty()) {
        return UsageError("extract", "empty DIR");
    }
    if (!FileExists(file)) {
        return Fail("extract: cannot open '" + file + "'");
    }
    MessageGuard message;
    int32_t rc = Xamo_EmailLoadMessage(message.Out(), FileNameForSystem(file).c_str());
    if (rc != XAMO_SUCCESS) {
        return FailCode("extract: cannot read '" + file + "'", rc);
    }

    if (!IsDirectory(dir) && !MakeDirectories(dir)) {
        return Fail("extract: cannot create the folder '" + dir + "'");
    }
    OutputFolder folder;
    if (!folder.Open(dir)) {
        return Fail("extract: cannot open the folder '" + dir + "'");
    }

    FreeNames names;
    int number = 0;
    int status = kExitOk;
    bool stopped =
        !ForEachAttachment(message.get(), [&](XamoMessageHandle* entity, const PartView& part) {
            ++number;
            std::string name = SafeFileName(FileNameForSystem(part.filename));
            if (name.empty()) {
                name = "attachment-" + std::to_string(number) + ExtensionForType(part.type);
            }
            std::string data;
            int32_t code = XAMO_SUCCESS;
            if (!GetDecodedBody(entity, data, &code)) {
                FailCode("extract: cannot decode '" + name + "'", code);
                status = kExitFailed;
                return false;
            }
            std::string written;
            if (!WriteAttachment(folder, names, name, data, force, written)) {
                Fail("extract: cannot write '" + JoinPath(dir, written) + "'");
                status = kExitFailed;
                return false;
            }
            std::string line = JoinPath(dir, written) + "  (" + FormatSize(data.size()) + ")";
            std::printf("%s\n", ForTerminal(line).c_str());
            return true;
        });
    if (stopped || status != kExitOk) {
        return kExitFailed;
    }
    if (number == 0) {
        std::string note = "xamomail: extract: '" + file + "' has no attachments";
        std::fprintf(stderr, "%s\n", ForTerminal(note).c_str());
    }
    return kExitOk;
}

} // namespace xamomail
