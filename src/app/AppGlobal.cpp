// Settings getters, data and log folders, and the window helpers.
#include "app/AppGlobal.h"

#include "app/AppLog.h"
#include "app/AppStrings.h"
#include "app/PathUtil.h"
#include "base/Utf8.h"
#include "platform/Folders.h"
#include "platform/Format.h"

#include <cstdarg>

namespace {

// The per-user application data folder; "/tmp" stands in when the user has no home at all.
std::u16string LocalAppDataFolder() {
    std::string home = GetDataHome();
    return Utf8ToUtf16(home.empty() ? std::string("/tmp") : home);
}

} // namespace

CAppGlobal::CAppGlobal(const char16_t* company, const char16_t* product) : m_key(company, product) {
    m_key.Create();
}

CAppGlobal::~CAppGlobal() = default;

// The value is preloaded with the setting's default, so that is the answer whenever GetDWORD
// leaves it untouched. Anything but 0 counts as set: a stored 2 is as true as 1.
bool CAppGlobal::IsSet(FlagSetting id) const {
    const FlagSettingDef& def = FlagSettingOf(id);
    uint32_t value = def.defaultValue;
    m_key.GetDWORD(value, def.name, def.subKey, false);
    return value != 0;
}

std::u16string CAppGlobal::GetText(TextSetting id) const {
    const TextSettingDef& def = TextSettingOf(id);
    std::u16string value;
    m_key.GetString(value, def.name, def.subKey, def.createIfMissing);
    return value;
}

std::u16string CAppGlobal::GetDataPath() const {
    std::u16string path = GetText(TextSetting::PennloftPath);
    // A configured path returns from this branch, so the default folder below is then neither
    // worked out nor created.
    if (!path.empty()) {
        RemoveBackslash(path);
        return ExpandDriveWildcard(path);
    }
    path = LocalAppDataFolder();
    // The literal added next begins with its own slash, so a trailing one must go first or the
    // path would hold two.
    RemoveBackslash(path);
    path += u"/Pennloft/Pennloft4";
    return EnsureFolder(path);
}

std::u16string CAppGlobal::GetLogPath() const {
    std::u16string path = GetText(TextSetting::LogPath);
    if (!path.empty()) {
        RemoveBackslash(path);
        return ExpandDriveWildcard(path);
    }
    // The default follows GetDataPath, so a configured "PennloftPath" moves the logs too:
    // "/data/pl" gives "/data/pl/Logs".
    return EnsureFolder(GetDataPath() + u"/Logs");
}

std::u16string CAppGlobal::GetLastLogin() const {
    return GetText(TextSetting::LastLogin);
}

void CAppGlobal::GetApplicationLanguage(std::u16string& language) const {
    std::u16string value = GetText(TextSetting::ApplicationLanguage);
    // An empty value leaves the argument alone, so callers can preload it with their fallback
    // language.
    if (!value.empty()) {
        language = std::move(value);
    }
}

std::u16string CAppGlobal::GetOpenPennloftParam() const {
    return GetText(TextSetting::OpenPennloftParam);
}

std::u16string CAppGlobal::GetClipperLastLogin() const {
    return GetText(TextSetting::ClipperLastLogin);
}

bool CAppGlobal::SetClipperLastLogin(const std::u16string& userName) const {
    const TextSettingDef& def = TextSettingOf(TextSetting::ClipperLastLogin);
    return m_key.SetString(userName, def.name, def.subKey, false);
}

bool CAppGlobal::SetShortcutCreated() const {
    const FlagSettingDef& def = FlagSettingOf(FlagSetting::ShortcutCreated);
    return m_key.SetDWORD(1, def.name, def.subKey, false);
}

// The format is chosen at run time by stringId, so the compiler cannot check the arguments against
// it. The caller must match them to the table: string 142, for example, takes one unsigned number
// for its %X.
int CAppGlobal::ShowMessage(HWND owner, uint32_t stringId, uint32_t style, ...) const {
    std::u16string format = LoadAppString(stringId);
    // A missing string is logged but does not end the call, as the caller still needs a button as
    // its answer.
    if (format.empty()) {
        g_AppLog.Log(u"ShowMessage: the string table has no string %u", stringId);
    }
    va_list args;
    va_start(args, style);
    std::u16string text = FormatV(format.c_str(), args);
    va_end(args);
    // Loaded once, so the null test and the call below use the same pointer even if
    // SetWindowSystem runs in between. The object is not owned here.
    IWindowSystem* windows = m_windows.load();
    if (!windows) {
        // The finished text is passed as an argument and not as the format, so a percent sign in
        // it is printed as it stands.
        g_AppLog.Log(u"Message: %s", text.c_str());
        return DefaultMessageBoxButton(style);
    }
    return windows->MessageBox(owner, text, LoadAppString(IDS_APP_CAPTION), style | MB_USERICON);
}

bool CAppGlobal::BringToFront(HWND window) const {
    IWindowSystem* windows = m_windows.load();
    return windows && windows->IsWindow(window) && windows->SetForegroundWindow(window);
}

// A child window leads up to the top-level window that holds it, while a top-level window leads to
// its owner. Either result is then dropped in favour of the desktop if it is hidden or minimised.
HWND CAppGlobal::FindOwnerWindow(HWND window) const {
    IWindowSystem* windows = m_windows.load();
    if (!windows) {
        return nullptr; // the desktop
    }
    HWND found = nullptr;
    if (windows->IsWindow(window)) {
        if (windows->IsChildWindow(window)) {
            // Up through the parents to the first one that is not a child window.
            found = windows->GetParent(window);
            // For a button in a panel in a dialog, found starts as the panel, which is itself a
            // child, and ends as the dialog. A null or invalid parent also ends the climb and is
            // dealt with by the checks below.
            while (found && windows->IsWindow(found) && windows->IsChildWindow(found)) {
                found = windows->GetParent(found);
            }
        } else {
            found = windows->GetOwner(window);
        }
    }
    // The search does not go on from a hidden or minimised window to that window's own owner.
    if (windows->IsWindow(found) && (!windows->IsVisible(found) || windows->IsMinimized(found))) {
        found = nullptr;
    }
    return windows->IsWindow(found) ? found : windows->GetDesktopWindow();
}
