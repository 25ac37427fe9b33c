// Keys and key records of tests/data/dkim for the DKIM tests: a local lookup instead of DNS.
#pragma once

#include "parse/dkim_verifier.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace xamo::testing {

inline const std::string& DkimDataDir() {
    static const std::string dir = std::string(XAMO_TEST_DATA_DIR) + "/dkim/";
    return dir;
}

inline std::string ReadDkimFile(const std::string& name) {
    std::ifstream in(DkimDataDir() + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// keys.txt: one "name TAB record" a line.
inline std::map<std::string, std::string> DkimRecords() {
    std::map<std::string, std::string> records;
    std::istringstream lines(ReadDkimFile("keys.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            records[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return records;
}

inline DkimKeyLookup LookupIn(std::map<std::string, std::string> records) {
    return [records](const std::string& name, std::string& text) {
        const auto found = records.find(name);
        if (found == records.end()) {
            return KeyLookupResult::NotFound;
        }
        text = found->second;
        return KeyLookupResult::Found;
    };
}

} // namespace xamo::testing
