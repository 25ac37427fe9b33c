// Shared set-up of the dialog tests: the test program's own resources stand in for the DLL's,
// files in a private folder, and small helpers over the exported functions.
#pragma once

#include "core/module_handle.h"
#include "ui/attachment_list.h"

#include "xamoemail.h"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xamo::uitest {

// GetTempPathA ends the path with a backslash, so callers append a file name directly.
inline std::string TempFolder() {
    char path[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, path);
    return path;
}

// A folder counts as existing too, since any valid attributes pass.
inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Binary mode keeps zero bytes and CR LF pairs as they are. A file that cannot be opened reads as
// an empty string, the same as an empty file.
inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content; binary mode keeps "\r\n" from being written as "\r\r\n".
inline void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The temporary file behind every entry of an attachment list, in position order.
inline std::vector<std::string> TemporaryFilesOf(HWND dialog) {
    std::vector<std::string> files;
    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        const ui::AttachmentItem* item = ui::EntryAt(list, i);
        // An entry without a temporary file still adds an empty string, so an index in the result
        // is also the entry's list position.
        files.push_back(item != nullptr && !item->temporary_file.IsNull()
                            ? item->temporary_file.Chars()
                            : std::string());
    }
    return files;
}

inline std::vector<std::string> EntryTexts(HWND dialog) {
    std::vector<std::string> texts;
    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        char text[512] = "";
        ListView_GetItemText(list, i, 0, text, sizeof text);
        texts.push_back(text);
    }
    return texts;
}

// The image index of each entry, in position order; the mask has to ask for it, or iImage would
// stay 0.
inline std::vector<int> EntryImages(HWND dialog) {
    std::vector<int> images;
    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        LVITEMA item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        ListView_GetItem(list, &item);
        images.push_back(item.iImage);
    }
    return images;
}

// Saves a window's image as a 24-bit BMP file (for the screenshots in docs/).
inline bool SaveWindowImage(HWND window, const std::string& path) {
    // The pixels are read from the screen further down, so the window and its children are painted
    // at once and given a moment to appear there.
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    Sleep(200);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies the window's rectangle from the screen, so another window lying over it would be in
    // the picture as well.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back first.
    SelectObject(memory, old);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 4 takes 12 exactly.
    const int stride = ((width * 3 + 3) / 4) * 4;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * height);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, as 24-bit images need no colour table: 14 + 40 =
    // 54 bytes.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // A failed open shows up here too, because the stream stays in its failed state through the
    // writes.
    return static_cast<bool>(out);
}

// Where screenshots go when the run asks for them (XAMO_UI_SCREENSHOTS names a folder).
inline std::string ScreenshotFolder() {
    char folder[MAX_PATH] = "";
    // An unset variable gives the empty string, which the tests take as "no screenshots".
    if (GetEnvironmentVariableA("XAMO_UI_SCREENSHOTS", folder, MAX_PATH) == 0) {
        return std::string();
    }
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    return path;
}

// Gives each test a working folder and removes what was recorded in made_ and folders_ afterwards.
// A file nobody recorded would keep the folder from being removed.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetModuleHandle(GetModuleHandleA(nullptr));
        // The process id keeps test programs running side by side apart; tests of one process use
        // the same name in turn.
        folder_ = TempFolder() + "xamo_ui_test_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        // RemoveDirectoryA takes empty folders only, so files go first, then subfolders from the
        // newest to the oldest, then the folder itself.
        for (const std::string& path : made_) {
            DeleteFileA(path.c_str());
        }
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            RemoveDirectoryA(it->c_str());
        }
        RemoveDirectoryA(folder_.c_str());
    }

    // A file in the test's own folder (or a subfolder), deleted at the end of the test.
    std::string MakeFile(const std::string& name, const std::string& text,
                         const std::string& subfolder = std::string()) {
        std::string dir = folder_;
        if (!subfolder.empty()) {
            // CreateDirectoryA makes one level, so `subfolder` is a single name. Using it twice is
            // harmless: the second creation and the second removal just fail.
            dir += subfolder + "\\";
            CreateDirectoryA(dir.c_str(), nullptr);
            folders_.push_back(dir);
        }
        const std::string path = dir + name;
        WriteFileText(path, text);
        made_.push_back(path);
        return path;
    }
    // Records a file that the code under test is to write, so TearDown deletes it; the path is
    // passed through for use in an initialiser.
    std::string Remember(const std::string& path) {
        made_.push_back(path);
        return path;
    }

    // Ends with a backslash, ready for a file name.
    std::string folder_;
    std::vector<std::string> made_;
    std::vector<std::string> folders_;
};

} // namespace xamo::uitest
