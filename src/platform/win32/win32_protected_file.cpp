// The protected file on Windows: the contents encrypted for the current user with DPAPI, so the
// file holds no token in the clear; a file that does not decrypt (another user's, or altered) is
// refused.
#include "platform/http_client.h"
#include "platform/protected_file.h"

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

namespace xamo::platform {

namespace {

// Mixed into the encryption, so that another program's DPAPI blob is not taken for a store.
const char kEntropy[] = "XamoEmail OAuth 2.0 token store";

std::wstring WidePath(const char* path) {
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (count <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], count);
    wide.resize(static_cast<std::size_t>(count) - 1);
    return wide;
}

DATA_BLOB EntropyBlob() {
    DATA_BLOB entropy;
    entropy.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    entropy.cbData = sizeof kEntropy - 1;
    return entropy;
}

} // namespace

ProtectedRead ReadProtectedFile(const char* path, std::string& contents) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        return ProtectedRead::Failed;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? ProtectedRead::Missing
                   : ProtectedRead::Failed;
    }
    LARGE_INTEGER size;
    std::vector<BYTE> blob;
    bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart > 0 && size.QuadPart < (1 << 20);
    if (ok) {
        blob.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(file, blob.data(), static_cast<DWORD>(blob.size()), &got, nullptr) != 0 &&
             got == blob.size();
    }
    CloseHandle(file);
    if (!ok) {
        return ProtectedRead::Failed;
    }
    DATA_BLOB in;
    in.pbData = blob.data();
    in.cbData = static_cast<DWORD>(blob.size());
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out;
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return ProtectedRead::Unsafe;
    }
    WipeString(contents);
    contents.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return ProtectedRead::Read;
}

bool WriteProtectedFile(const char* path, const std::string& contents) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        return false;
    }
    DATA_BLOB in;
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(contents.data()));
    in.cbData = static_cast<DWORD>(contents.size());
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out;
    if (!CryptProtectData(&in, L"XamoEmail OAuth 2.0 tokens", &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return false;
    }
    const std::wstring temporary = wide + L".new";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD wrote = 0;
        ok = WriteFile(file, out.pbData, out.cbData, &wrote, nullptr) != 0 && wrote == out.cbData;
        ok = CloseHandle(file) != 0 && ok;
    }
    LocalFree(out.pbData);
    if (ok) {
        ok = MoveFileExW(temporary.c_str(), wide.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
    }
    return ok;
}

} // namespace xamo::platform
