// Xamo_EmailGetResultText against the header's list of result codes, read from the header itself,
// so that a code added there without a text (or without a library value) fails here.
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kUnknown = "unknown result code";

std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(XAMO_TEST_DATA_DIR) + "/../../" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "NAME = value" entries between `open` and `close` in a source text.
std::map<std::string, int> EnumEntries(const std::string& text, const std::string& open,
                                       const std::string& close) {
    std::map<std::string, int> entries;
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find(close, begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return entries;
    }
    const std::string body = text.substr(begin, end - begin);
    static const std::regex entry(R"(\b([A-Za-z][A-Za-z0-9_]*)\s*=\s*(-?[0-9]+))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry);
         it != std::sregex_iterator(); ++it) {
        entries[(*it)[1].str()] = std::stoi((*it)[2].str());
    }
    return entries;
}

std::map<std::string, int> HeaderCodes() {
    return EnumEntries(ReadSource("include/xamoemail.h"), "typedef enum XamoEmailResult {",
                       "} XamoEmailResult;");
}

TEST(GetResultTextExport, EveryCodeOfTheHeaderHasADistinctSentence) {
    const std::map<std::string, int> codes = HeaderCodes();
    ASSERT_GE(codes.size(), 43u) << "the header's result codes could not be read";
    std::map<std::string, std::string> seen; // text -> the code that has it
    for (const auto& [name, value] : codes) {
        const char* text = Xamo_EmailGetResultText(value);
        ASSERT_NE(text, nullptr) << name;
        const std::string sentence(text);
        EXPECT_NE(sentence, kUnknown) << name << " has no text";
        EXPECT_GE(sentence.size(), 10u) << name;
        EXPECT_TRUE(sentence.front() >= 'A' && sentence.front() <= 'Z') << name << ": " << text;
        EXPECT_EQ(sentence.back(), '.') << name << ": " << text;
        const auto [where, fresh] = seen.emplace(sentence, name);
        EXPECT_TRUE(fresh) << name << " and " << where->second << " share \"" << text << "\"";
    }
}

TEST(GetResultTextExport, TheLibraryValuesNameTheSameCodesAsTheHeader) {
    const std::map<std::string, int> internal =
        EnumEntries(ReadSource("src/core/email_result.h"), "enum class EmailResult", "};");
    std::set<int> internal_values;
    for (const auto& entry : internal) {
        internal_values.insert(entry.second);
    }
    std::set<int> header_values;
    for (const auto& entry : HeaderCodes()) {
        header_values.insert(entry.second);
    }
    ASSERT_FALSE(header_values.empty());
    EXPECT_EQ(internal_values, header_values);
    EXPECT_EQ(internal.size(), internal_values.size()) << "a library value is named twice";
}

TEST(GetResultTextExport, AnyOtherValueIsAnUnknownResultCode) {
    const std::map<std::string, int> codes = HeaderCodes();
    std::set<int> defined;
    for (const auto& entry : codes) {
        defined.insert(entry.second);
    }
    const std::vector<int32_t> others = {0,
                                         10,
                                         -31,
                                         -99,
                                         -104,
                                         127,
                                         -128,
                                         4096,
                                         std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max()};
    for (int32_t value : others) {
        ASSERT_EQ(defined.count(value), 0u) << value;
        const char* text = Xamo_EmailGetResultText(value);
        ASSERT_NE(text, nullptr) << value;
        EXPECT_STREQ(text, kUnknown) << value;
    }
}

TEST(GetResultTextExport, TextsAreStaticAndTheSameFromEveryThread) {
    const char* success = Xamo_EmailGetResultText(XAMO_SUCCESS);
    EXPECT_STREQ(success, "The operation succeeded.");
    EXPECT_STREQ(Xamo_EmailGetResultText(XAMO_AUTHENTICATION_FAILED),
                 "The server refused the login: authentication failed.");
    std::vector<const char*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            for (int round = 0; round < 1000; ++round) {
                seen[i] = Xamo_EmailGetResultText(XAMO_SUCCESS);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const char* text : seen) {
        EXPECT_EQ(text, success);
    }
}

} // namespace
