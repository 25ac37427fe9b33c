// Charset conversion on Windows: the charset's code page to UTF-16, then UTF-16 to UTF-8.
#include "platform/charset_name.h"
#include "platform/platform.h"

#include <windows.h>

#include <cctype>
#include <climits>
#include <string>

namespace xamo::platform {

namespace {

// The MIME names (and common aliases) of the charsets Windows converts, compared after letters
// are lowered and "-", "_" and "." are left out ("ISO_8859-1" reads as "iso88591").
struct CodePageName {
    // Must be stored already reduced, in lower case without "-", "_" or ".": CodePageOf reduces
    // the requested name but not this one, so an entry written "iso-8859-1" would never match.
    const char* name;
    UINT code_page;
};
// Several names may share a code page ("gb2312", "gbk" and "cp936" all give 936), but each name
// appears once, as the search stops at the first match.
constexpr CodePageName kCodePages[] = {
    {"utf8", 65001},       {"usascii", 20127},    {"ascii", 20127},      {"iso88591", 28591},
    {"latin1", 28591},     {"iso88592", 28592},   {"latin2", 28592},     {"iso88593", 28593},
    {"iso88594", 28594},   {"iso88595", 28595},   {"iso88596", 28596},   {"iso88597", 28597},
    {"iso88598", 28598},   {"iso88599", 28599},   {"latin5", 28599},     {"iso885913", 28603},
    {"iso885915", 28605},  {"latin9", 28605},     {"windows1250", 1250}, {"windows1251", 1251},
    {"windows1252", 1252}, {"windows1253", 1253}, {"windows1254", 1254}, {"windows1255", 1255},
    {"windows1256", 1256}, {"windows1257", 1257}, {"windows1258", 1258}, {"cp1250", 1250},
    {"cp1251", 1251},      {"cp1252", 1252},      {"cp1253", 1253},      {"cp1254", 1254},
    {"cp1255", 1255},      {"cp1256", 1256},      {"cp1257", 1257},      {"cp1258", 1258},
    {"shiftjis", 932},     {"sjis", 932},         {"windows31j", 932},   {"cp932", 932},
    {"eucjp", 20932},      {"iso2022jp", 50220},  {"gb2312", 936},       {"gbk", 936},
    {"cp936", 936},        {"gb18030", 54936},    {"big5", 950},         {"cp950", 950},
    {"euckr", 949},        {"ksc56011987", 949},  {"cp949", 949},        {"koi8r", 20866},
    {"koi8u", 21866},      {"ibm850", 850},       {"cp850", 850},        {"ibm437", 437},
    {"cp437", 437},        {"ibm866", 866},       {"cp866", 866},        {"tis620", 874},
    {"windows874", 874},   {"utf7", 65000},
};

// Reduces the name to letters and digits, then searches the table in order: "Shift_JIS" becomes
// "shiftjis" and gives 932. An unlisted name gives false and leaves code_page alone.
bool CodePageOf(std::string_view charset, UINT& code_page) {
    if (!IsPlainCharsetName(charset)) {
        return false;
    }
    std::string key;
    for (char c : charset) {
        if (c != '-' && c != '_' && c != '.') {
            // tolower is undefined for negative values, which a plain char above 127 can be, hence
            // the cast to unsigned char first.
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    for (const CodePageName& entry : kCodePages) {
        if (key == entry.name) {
            code_page = entry.code_page;
            // A listed name can still fail here, when this system does not have the code page
            // installed; code_page is already set by then, so callers must go by the result.
            return IsValidCodePage(code_page) != 0;
        }
    }
    return false;
}

} // namespace

// Appends to out rather than replacing it, and only after both conversions are sized, so a false
// result leaves out as it was.
bool ConvertToUtf8(std::string_view charset, std::string_view text, std::string& out) {
    UINT code_page = 0;
    if (!CodePageOf(charset, code_page)) {
        return false;
    }
    // MultiByteToWideChar treats a length of 0 as an error, so empty text succeeds here with
    // nothing appended. The charset is checked first: an unknown one fails even for empty text.
    if (text.empty()) {
        return true;
    }
    // The Windows calls count in int. The quarter leaves room for growth: 536870911 UTF-16 units
    // at 3 UTF-8 bytes each make 1610612733, still below INT_MAX.
    if (text.size() > static_cast<std::size_t>(INT_MAX / 4)) {
        return false;
    }
    const int length = static_cast<int>(text.size());
    // Called with no buffer, it only reports the size needed. The flags stay 0 because some listed
    // code pages, such as 65000 and 50220, accept no others. The explicit length means no
    // terminator is counted.
    const int wide_length = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
    if (wide_length <= 0) {
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), length, &wide[0], wide_length);
    // The same two passes for UTF-8: byte E9 in windows-1252 is one UTF-16 unit, 00E9, and needs
    // two bytes here, C3 A9.
    const int utf8_length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (utf8_length <= 0) {
        return false;
    }
    std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, &utf8[0], utf8_length, nullptr,
                        nullptr);
    out += utf8;
    return true;
}

} // namespace xamo::platform
