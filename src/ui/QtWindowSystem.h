// The window system behind g_AppGlobal's message boxes and window helpers, on Qt Widgets. Calls
// from other threads are carried out on the GUI thread, the caller waiting for the result.
#pragma once

#include "app/WindowSystem.h"
#include "ui/GuiThread.h"

#include <QString>

class CQtWindowSystem : public CWindowSystem {
public:
    // headless: nobody can see a window (no display), so boxes answer their default button and
    // the text goes to the log.
    explicit CQtWindowSystem(bool headless);

    int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                   uint32_t style) override;
    bool IsWindow(HWND window) override;
    bool IsChildWindow(HWND window) override;
    HWND GetParent(HWND window) override;
    HWND GetOwner(HWND window) override;
    bool IsVisible(HWND window) override;
    bool IsMinimized(HWND window) override;
    bool SetForegroundWindow(HWND window) override;
    HWND GetDesktopWindow() override { return nullptr; }

    bool IsHeadless() const { return m_headless; }

private:
    bool m_headless;
};

// Shows a message box of the given style (MB_ buttons, icon and default bits) on the GUI thread
// and returns the button pressed. Used by CQtWindowSystem; exposed for rendering.
class QMessageBox;
class QWidget;
QMessageBox* CreateAppMessageBox(QWidget* owner, const QString& text, const QString& caption,
                                 uint32_t style);
