// The system's table of media types by file name extension: /etc/mime.types, as mailcap and
// the common desktop tools read it.
#include "platform/platform.h"

#include <fstream>
#include <sstream>
#include <string>

namespace xamo::platform {

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

bool SystemMediaType(std::string_view extension, std::string& type) {
    if (extension.empty()) {
        return false;
    }
    std::ifstream table("/etc/mime.types");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string media_type;
        std::string name;
        words >> media_type;
        while (words >> name) {
            if (EqualIgnoringCase(name, extension)) {
                type = media_type;
                return true;
            }
        }
    }
    return false;
}

} // namespace xamo::platform
