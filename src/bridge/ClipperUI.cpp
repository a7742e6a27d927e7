// The headless user interface: the log stands in for every window.
#include "bridge/ClipperUI.h"

#include "app/AppLog.h"
#include "app/WindowSystem.h"

// Logs notification texts and turns sign-in down, so without windows a clip gets through only if
// the silent sign-in succeeds.
uint32_t CHeadlessClipperUI::ShowProgress(const std::u16string& text) {
    g_AppLog.Log(u"Notification: %s", text.c_str());
    // With no handle, CloseProgress has nothing to close.
    return 0;
}

void CHeadlessClipperUI::ShowNotesAdded(const std::u16string& text, const CImportReport&) {
    g_AppLog.Log(u"Notification: %s", text.c_str());
}

int CHeadlessClipperUI::RunLoginDialog(uint32_t, std::u16string& userName,
                                       const std::vector<std::u16string>&, IPennloftApplication*) {
    g_AppLog.Log(u"Sign-in for %s needs a password, and no sign-in dialog can be shown",
                 userName.empty() ? u"(no user)" : userName.c_str());
    // Handled like a pressed Cancel: SignIn releases the application object and returns null.
    return IDCANCEL;
}
