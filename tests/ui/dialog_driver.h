// Drives a modal dialog the way a user does, from the dialog's own thread: a thread timer runs
// one step per tick while the dialog's message loop (or a nested one: a message box, a menu, a
// nested dialog) is running. Steps only post messages or synthesise input, so none of them blocks;
// a step that returns false is tried again on the next tick (waiting for a window to appear).
#pragma once

#include "resource_ids.h"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace xamo::uitest {

class Driver {
public:
    using Step = std::function<bool()>;

    explicit Driver(int tick_ms = 30, int limit_ms = 20000)
        : tick_ms_(tick_ms), limit_ticks_(limit_ms / tick_ms) {}
    ~Driver() { Stop(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    Driver& Then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    // A step that only lets time pass (input to be processed, the button timer to run).
    Driver& Pause(int ms) {
        int ticks = ms / tick_ms_ + 1;
        auto left = std::make_shared<int>(ticks);
        return Then([left] { return --*left <= 0; });
    }

    void Start() {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, static_cast<UINT>(tick_ms_), &Driver::Tick);
    }
    void Stop() {
        if (timer_ != 0) {
            KillTimer(nullptr, timer_);
            timer_ = 0;
        }
        if (current_ == this) {
            current_ = nullptr;
        }
    }
    bool Finished() const { return index_ >= steps_.size(); }
    std::size_t StepReached() const { return index_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Driver* self = current_;
        if (self == nullptr || self->busy_) {
            return;
        }
        self->busy_ = true;
        if (self->index_ < self->steps_.size()) {
            if (Tracing()) {
                std::fprintf(stderr, "step %u\n", static_cast<unsigned>(self->index_));
            }
            if (self->steps_[self->index_]()) {
                ++self->index_;
            }
        }
        if (++self->ticks_ > self->limit_ticks_) {
            // Stalled, or every step ran and the dialog is still open: close what is open.
            ADD_FAILURE() << (self->Finished() ? "the dialog did not end after the last step"
                                               : "the dialog script stalled at step ")
                          << self->index_;
            self->index_ = self->steps_.size();
            self->ticks_ = self->limit_ticks_ / 2;
            CloseEverything();
        }
        self->busy_ = false;
    }

    static bool Tracing() {
        static const bool tracing = GetEnvironmentVariableA("XAMO_UI_TRACE", nullptr, 0) != 0;
        return tracing;
    }
    static BOOL CALLBACK CloseOne(HWND window, LPARAM) {
        char name[32] = "";
        GetClassNameA(window, name, sizeof name);
        if (std::string(name) == "#32770" && IsWindowVisible(window)) {
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }
        return TRUE;
    }
    static void CloseEverything() {
        EndMenu();
        EnumThreadWindows(GetCurrentThreadId(), &Driver::CloseOne, 0);
    }

    static inline Driver* current_ = nullptr;
    int tick_ms_;
    int limit_ticks_;
    int ticks_ = 0;
    bool busy_ = false;
    UINT_PTR timer_ = 0;
    std::size_t index_ = 0;
    std::vector<Step> steps_;
};

// ---- Finding windows -------------------------------------------------------------------------

inline std::string WindowText(HWND window) {
    char text[4096] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Visible dialog boxes of this thread with a given caption.
struct DialogSearch {
    std::string caption;
    HWND found = nullptr;
    int count = 0;
};

inline BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    if (IsWindowVisible(window) && ClassOf(window) == "#32770" &&
        WindowText(window) == search->caption) {
        search->found = window;
        ++search->count;
    }
    return TRUE;
}

inline HWND FindDialog(const std::string& caption) {
    DialogSearch search{caption};
    EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline int CountDialogs(const std::string& caption) {
    DialogSearch search{caption};
    EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

inline BOOL CALLBACK CollectStaticText(HWND child, LPARAM data) {
    if (ClassOf(child) == "Static") {
        *reinterpret_cast<std::string*>(data) += WindowText(child);
    }
    return TRUE;
}

// The texts of a message box's static controls, joined.
inline std::string MessageBoxText(HWND box) {
    std::string text;
    EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

inline std::string ItemText(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

// ---- Input -----------------------------------------------------------------------------------

inline void SendKeys(const std::vector<INPUT>& inputs) {
    std::vector<INPUT> copy = inputs;
    SendInput(static_cast<UINT>(copy.size()), copy.data(), sizeof(INPUT));
}

inline INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Presses a key with modifiers held (VK_CONTROL, VK_SHIFT, VK_MENU).
inline void PressKey(WORD vk, std::initializer_list<WORD> modifiers = {}) {
    std::vector<INPUT> inputs;
    for (WORD m : modifiers) {
        inputs.push_back(KeyInput(m, false));
    }
    inputs.push_back(KeyInput(vk, false));
    inputs.push_back(KeyInput(vk, true));
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) {
        inputs.push_back(KeyInput(*it, true));
    }
    SendKeys(inputs);
}

// Types plain ASCII text key by key.
inline void TypeText(const std::string& text) {
    std::vector<INPUT> inputs;
    for (char c : text) {
        SHORT scan = VkKeyScanA(c);
        const WORD vk = LOBYTE(scan);
        const bool shift = (HIBYTE(scan) & 1) != 0;
        if (shift) {
            inputs.push_back(KeyInput(VK_SHIFT, false));
        }
        inputs.push_back(KeyInput(vk, false));
        inputs.push_back(KeyInput(vk, true));
        if (shift) {
            inputs.push_back(KeyInput(VK_SHIFT, true));
        }
    }
    SendKeys(inputs);
}

// Clicks a toolbar button as the mouse does: button down and up inside its rectangle.
inline void ClickToolbarButton(HWND dialog, int command) {
    HWND toolbar = GetDlgItem(dialog, IDC_TOOLBAR);
    RECT rect{};
    SendMessageA(toolbar, TB_GETRECT, static_cast<WPARAM>(command),
                 reinterpret_cast<LPARAM>(&rect));
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2 - 4, (rect.top + rect.bottom) / 2);
    PostMessageA(toolbar, WM_MOUSEMOVE, 0, at);
    PostMessageA(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(toolbar, WM_LBUTTONUP, 0, at);
}

// Chooses a menu item of the dialog's menu bar, as a click on it does.
inline void ChooseMenuItem(HWND dialog, int command) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

inline bool ButtonEnabled(HWND dialog, int command) {
    return SendMessageA(GetDlgItem(dialog, IDC_TOOLBAR), TB_ISBUTTONENABLED,
                        static_cast<WPARAM>(command), 0) != 0;
}

// Whether a menu bar item is enabled, after the dialog has prepared its popup.
inline bool MenuItemEnabled(HWND dialog, int popup_position, UINT command) {
    HMENU bar = GetMenu(dialog);
    HMENU popup = GetSubMenu(bar, popup_position);
    SendMessageA(dialog, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup),
                 MAKELPARAM(popup_position, 0));
    return (GetMenuState(bar, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

inline RECT ClientRectOf(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The steps both dialog fixtures build their drivers from. `dialog_` is the dialog under test,
// found by its caption.
class DialogSteps {
protected:
    explicit DialogSteps(const char* caption) : caption_(caption) {}

    // Waits for the dialog (the fixture's own caption unless told) and brings it to the front.
    Driver::Step FindIt(const char* caption = nullptr) {
        const char* wanted = caption != nullptr ? caption : caption_;
        return [this, wanted] {
            dialog_ = FindDialog(wanted);
            if (dialog_ == nullptr) {
                return false;
            }
            SetForegroundWindow(dialog_);
            return true;
        };
    }
    // Keyboard input goes to the active window: wait until the dialog is it (bringing it to
    // the front when something else got there first).
    bool InFront() {
        if (GetForegroundWindow() == dialog_ && GetActiveWindow() == dialog_) {
            return true;
        }
        SetForegroundWindow(dialog_);
        return false;
    }
    Driver::Step Focus(int id) {
        return [this, id] {
            SetFocus(GetDlgItem(dialog_, id));
            return true;
        };
    }
    Driver::Step Type(const std::string& text) {
        return [this, text] {
            if (!InFront()) {
                return false;
            }
            TypeText(text);
            return true;
        };
    }
    Driver::Step Key(WORD vk, std::initializer_list<WORD> modifiers = {}) {
        std::vector<WORD> held(modifiers);
        return [this, vk, held] {
            if (!InFront()) {
                return false;
            }
            std::vector<INPUT> inputs;
            for (WORD m : held) {
                inputs.push_back(KeyInput(m, false));
            }
            inputs.push_back(KeyInput(vk, false));
            inputs.push_back(KeyInput(vk, true));
            for (auto it = held.rbegin(); it != held.rend(); ++it) {
                inputs.push_back(KeyInput(*it, true));
            }
            SendKeys(inputs);
            return true;
        };
    }
    // Waits for a message box with this caption, checks its text and answers it.
    Driver::Step Answer(const std::string& caption, const std::string& text, int button) {
        return [caption, text, button] {
            HWND box = FindDialog(caption);
            if (box == nullptr) {
                return false;
            }
            EXPECT_EQ(MessageBoxText(box), text);
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
            return true;
        };
    }
    Driver::Step ClickButton(int command) {
        return [this, command] {
            ClickToolbarButton(dialog_, command);
            return true;
        };
    }
    Driver::Step ChooseMenu(int command) {
        return [this, command] {
            ChooseMenuItem(dialog_, command);
            return true;
        };
    }
    // Posts a message to the dialog.
    Driver::Step Post(UINT message, WPARAM wparam, LPARAM lparam = 0) {
        return [this, message, wparam, lparam] {
            PostMessageA(dialog_, message, wparam, lparam);
            return true;
        };
    }
    Driver::Step Check(std::function<void()> check) {
        return [check] {
            check();
            return true;
        };
    }

    HWND dialog_ = nullptr;

private:
    const char* caption_;
};

} // namespace xamo::uitest
