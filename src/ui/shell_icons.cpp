/*
 * Finds a large and a small icon for one list entry, asking the shell first and falling back to
 * the library's icon separately for each size. Both image lists must grow together, because
 * entries refer to images by position.
 */
#include "ui/shell_icons.h"

#include "ui/dialog_frame.h"

#include <shellapi.h>

namespace xamo::ui {

namespace {

void AddImage(HIMAGELIST images, HICON icon) {
    if (icon != nullptr) {
        ImageList_AddIcon(images, icon);
        // The image list keeps its own copy of the picture, so the handle has to be destroyed here
        // or it would leak.
        DestroyIcon(icon);
    }
}

} // namespace

void AppendEntryImages(HWND list, const char* file_name) noexcept {
    HIMAGELIST large = ListView_GetImageList(list, LVSIL_NORMAL);
    HIMAGELIST small = ListView_GetImageList(list, LVSIL_SMALL);
    HICON large_icon = nullptr;
    HICON small_icon = nullptr;
    if (file_name != nullptr) {
        SHFILEINFOA info{};
        // SHGFI_USEFILEATTRIBUTES makes the shell judge by the name alone, so the file need not
        // exist on disk.
        if (SHGetFileInfoA(file_name, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                           SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | SHGFI_SHELLICONSIZE) != 0) {
            large_icon = info.hIcon;
        }
        SHFILEINFOA small_info{};
        if (SHGetFileInfoA(file_name, FILE_ATTRIBUTE_NORMAL, &small_info, sizeof small_info,
                           SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | SHGFI_SHELLICONSIZE |
                               SHGFI_SMALLICON) != 0) {
            small_icon = small_info.hIcon;
        }
    }
    if (large_icon == nullptr) {
        large_icon =
            LoadLibraryIcon("MsgDlgIcon", GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    }
    if (small_icon == nullptr) {
        small_icon = LoadLibraryIcon("MsgDlgIcon", GetSystemMetrics(SM_CXSMICON),
                                     GetSystemMetrics(SM_CYSMICON));
    }
    AddImage(large, large_icon);
    AddImage(small, small_icon);
}

} // namespace xamo::ui
