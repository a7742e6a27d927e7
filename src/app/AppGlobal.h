// The process-wide settings object: every setting of the service read afresh from the
// per-user registry, the data and log folders, and the message box and window helpers.
#pragma once

#include "app/AppStatics.h"
#include "app/Settings.h"
#include "app/SettingsKey.h"
#include "app/WindowSystem.h"

#include <atomic>
#include <cstdint>
#include <string>

class CAppGlobal {
public:
    // The settings key is Software\<company>\<product>; it is created here if missing.
    CAppGlobal(const char16_t* company, const char16_t* product);
    virtual ~CAppGlobal();

    // "PennloftPath" without a trailing separator, or $XDG_DATA_HOME/Pennloft/Pennloft4; the
    // folder is created when missing (failures are not reported).
    std::u16string GetDataPath() const;
    // "LogPath" without a trailing separator, or the data folder + "/Logs"; created likewise.
    std::u16string GetLogPath() const;
    // The product's last signed-in user name; empty when unset.
    std::u16string GetLastLogin() const;
    // Replaces language with "ApplicationLanguage" when that is set and not empty.
    void GetApplicationLanguage(std::u16string& language) const;
    // "OpenPennloftParam" under TrayApplet; created empty when missing.
    std::u16string GetOpenPennloftParam() const;
    std::u16string GetClipperLastLogin() const;
    bool SetClipperLastLogin(const std::u16string& userName) const;

    bool IsDisabled() const { return IsSet(FlagSetting::Disabled); }
    bool IsSkipDialog() const { return IsSet(FlagSetting::SkipDialog); }
    bool IsStripStyles() const { return IsSet(FlagSetting::StripStyles); }
    bool IsOpenInNewWindow() const { return IsSet(FlagSetting::OpenInNewWindow); }
    bool IsShowNotifications() const { return IsSet(FlagSetting::ShowNotifications); }
    bool IsShortcutCreated() const { return IsSet(FlagSetting::ShortcutCreated); }
    bool SetShortcutCreated() const;

    // Shows string stringId, formatted printf-style with the arguments, in a message box
    // captioned with the program's name; returns the button pressed. Without a window system
    // the text goes to the log and the style's default button is returned.
    int ShowMessage(HWND owner, uint32_t stringId, uint32_t style, ...) const;
    // Makes a valid window the foreground window; false for an invalid one or when refused.
    bool BringToFront(HWND window) const;
    // The visible, not minimised top-level window to centre a dialog of window on, else the
    // desktop window.
    HWND FindOwnerWindow(HWND window) const;

    // Installed once by the user interface at start-up; null removes it.
    void SetWindowSystem(IWindowSystem* windows) { m_windows.store(windows); }

    const CSettingsKey& Key() const { return m_key; }

private:
    bool IsSet(FlagSetting id) const;
    std::u16string GetText(TextSetting id) const;

    CSettingsKey m_key;
    std::atomic<IWindowSystem*> m_windows{nullptr};
};

// Constructed before g_AppLog and destroyed after it; usable before main and during static
// destruction from every file that includes this header.
extern CAppGlobal& g_AppGlobal;
