// DNS TXT lookups through DnsQuery_W (dnsapi.dll).
#include "platform/dns_txt.h"

#include <windows.h>

#include <windns.h>

#include <vector>

namespace xamo::platform {

namespace {

bool Widen(const std::string& text, std::wstring& wide) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), &wide[0], length) == length;
}

void AppendNarrow(std::string& out, const wchar_t* text) {
    // Key records are ASCII; anything else is kept as UTF-8.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return;
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    out += narrow;
}

} // namespace

TxtLookupResult LookupTxt(const std::string& name, std::string& text) noexcept {
    try {
        std::wstring wide;
        if (name.size() > 255 || !Widen(name, wide)) {
            return TxtLookupResult::NotFound;
        }
        PDNS_RECORD records = nullptr;
        const DNS_STATUS status =
            DnsQuery_W(wide.c_str(), DNS_TYPE_TEXT, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
        if (status == DNS_ERROR_RCODE_NAME_ERROR || status == DNS_INFO_NO_RECORDS) {
            return TxtLookupResult::NotFound;
        }
        if (status != 0) {
            return TxtLookupResult::TemporaryFailure;
        }
        TxtLookupResult result = TxtLookupResult::NotFound;
        // DnsQuery_W fills wide records whatever UNICODE says about the DNS_RECORD name.
        for (auto* record = reinterpret_cast<PDNS_RECORDW>(records); record != nullptr;
             record = record->pNext) {
            if (record->wType != DNS_TYPE_TEXT || record->Flags.S.Section != DnsSectionAnswer) {
                continue;
            }
            std::string joined;
            for (DWORD i = 0; i < record->Data.TXT.dwStringCount; ++i) {
                AppendNarrow(joined, record->Data.TXT.pStringArray[i]);
            }
            text = std::move(joined);
            result = TxtLookupResult::Found;
            break;
        }
        DnsRecordListFree(records, DnsFreeRecordList);
        return result;
    } catch (...) {
        return TxtLookupResult::TemporaryFailure;
    }
}

} // namespace xamo::platform
