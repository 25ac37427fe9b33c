// xamomail extract: saves every attachment of a message, decoded, into one folder.
#include "commands.h"
#include "common.h"
#include "message_view.h"
#include "platform.h"

#include <cstdio>
#include <set>
#include <string>

namespace xamomail {

namespace {

const char kExtractHelp[] =
    "Usage: xamomail extract FILE [-d DIR] [--force]\n"
    "\n"
    "Saves every attachment of the message FILE, decoded, into DIR (default: the current\n"
    "folder) and prints what it wrote. File names come from the message, cleaned of path\n"
    "separators and other characters that file names may not hold, so nothing is written\n"
    "outside DIR. An existing file is never replaced: a numbered name (name-1.ext) is used\n"
    "instead, unless --force is given.\n"
    "\n"
    "  -d, --dir DIR   folder to write into (created if missing)\n"
    "  --force         replace existing regular files\n"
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
    int32_t rc = Xamo_EmailLoadMessage(message.Out(), file.c_str());
    if (rc != XAMO_SUCCESS) {
        return FailCode("extract: cannot read '" + file + "'", rc);
    }

    if (!IsDirectory(dir) && !MakeDirectories(dir)) {
        return Fail("extract: cannot create the folder '" + dir + "'");
    }

    std::set<std::string> written; // names used in this run, never reused
    int number = 0;
    int status = kExitOk;
    bool stopped =
        !ForEachAttachment(message.get(), [&](XamoMessageHandle* entity, const PartView& part) {
            ++number;
            std::string name = SafeFileName(FileNameForSystem(part.filename));
            if (name.empty()) {
                name = "attachment-" + std::to_string(number) + ExtensionForType(part.type);
            }
            std::string stem = name;
            std::string extension;
            std::size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot > 0) {
                stem = name.substr(0, dot);
                extension = name.substr(dot);
            }
            for (int attempt = 0; attempt < 10000; ++attempt) {
                std::string candidate =
                    attempt == 0 ? name : stem + "-" + std::to_string(attempt) + extension;
                if (written.count(ToLower(candidate)) != 0) {
                    continue;
                }
                std::string path = JoinPath(dir, candidate);
                bool exists = EntryExists(path);
                // --force replaces regular files only, never what a link points to.
                bool replace = exists && force && IsRegularFile(path);
                if (exists && !replace) {
                    continue;
                }
                int32_t save = Xamo_EmailSaveAttachment(entity, path.c_str(),
                                                        replace ? XAMO_SAVE_OVERWRITE : 0);
                if (save != XAMO_SUCCESS) {
                    if (!replace && EntryExists(path)) {
                        continue; // appeared meanwhile: take the next number
                    }
                    FailCode("extract: cannot write '" + path + "'", save);
                    status = kExitFailed;
                    return false;
                }
                written.insert(ToLower(candidate));
                uint64_t size = 0;
                FileSize(path, size);
                std::printf("%s  (%s)\n", path.c_str(), FormatSize(size).c_str());
                return true;
            }
            Fail("extract: no free name for '" + name + "'");
            status = kExitFailed;
            return false;
        });
    if (stopped || status != kExitOk) {
        return kExitFailed;
    }
    if (number == 0) {
        std::fprintf(stderr, "xamomail: extract: '%s' has no attachments\n", file.c_str());
    }
    return kExitOk;
}

} // namespace xamomail
