// What the settings object needs of the window system for its message box and window helpers;
// the user interface installs an implementation, and without one nothing is shown.
#pragma once

#include <cstdint>
#include <string>

struct HWND__;
using HWND = HWND__*;

// Message box styles and the buttons they answer with.
enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_USERICON = 0x80,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFBUTTON4 = 0x300,
    MB_DEFMASK = 0xF00,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
};

// The button a message box of this style answers with when nobody can press one: the default
// button its style names (the first when that one does not exist).
int DefaultMessageBoxButton(uint32_t style);

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;
    // Shows a modal message box and returns the button pressed.
    virtual int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                           uint32_t style) = 0;
    virtual bool IsWindow(HWND window) = 0;
    // True for a child window (one drawn inside its parent).
    virtual bool IsChildWindow(HWND window) = 0;
    virtual HWND GetParent(HWND window) = 0;
    virtual HWND GetOwner(HWND window) = 0;
    virtual bool IsVisible(HWND window) = 0;
    virtual bool IsMinimized(HWND window) = 0;
    virtual bool SetForegroundWindow(HWND window) = 0;
    virtual HWND GetDesktopWindow() = 0;
};

// A window system without windows: every handle is invalid and message boxes answer with
// their default button. Implementations derive from it and override what they have.
class CWindowSystem : public IWindowSystem {
public:
    int MessageBox(HWND, const std::u16string&, const std::u16string&, uint32_t style) override {
        return DefaultMessageBoxButton(style);
    }
    bool IsWindow(HWND) override { return false; }
    bool IsChildWindow(HWND) override { return false; }
    HWND GetParent(HWND) override { return nullptr; }
    HWND GetOwner(HWND) override { return nullptr; }
    bool IsVisible(HWND) override { return false; }
    bool IsMinimized(HWND) override { return false; }
    bool SetForegroundWindow(HWND) override { return false; }
    HWND GetDesktopWindow() override { return nullptr; }
};
