// Starting the user interface and carrying dialogs over to the GUI thread.
#include "ui/UiService.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "ui/AddNoteDlg.h"
#include "ui/GuiThread.h"
#include "ui/QtWindowSystem.h"

#include <QApplication>
#include <QComboBox>

#include <cstdlib>

namespace {

// Starts and stops the Qt side of the program and runs its dialogs on the GUI thread.
// StartUserInterface finds out whether there is a display and builds the window system that later
// calls ask about it; until then they read the environment. The dialog functions pass a lambda to
// RunOnGuiThread and return its result, while notifications go straight to the alert box
// controller.
std::unique_ptr<CQtWindowSystem>& WindowSystem() {
    static std::unique_ptr<CQtWindowSystem> windows;
    return windows;
}

bool Headless() {
    return WindowSystem() ? WindowSystem()->IsHeadless() : IsHeadlessSession();
}

} // namespace

// A variable that is set but empty counts as missing.
bool IsHeadlessSession() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(x11 && *x11) && !(wayland && *wayland);
}

std::unique_ptr<QApplication> StartUserInterface(int& argc, char** argv) {
    bool headless = IsHeadlessSession();
    if (headless) {
        // Has to precede the QApplication, which picks its platform plugin when constructed. The 1
        // overrides a platform already named in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Otherwise Qt would leave its event loop when the last dialog closes.
    QApplication::setQuitOnLastWindowClosed(false);
    WindowSystem() = std::make_unique<CQtWindowSystem>(headless);
    g_AppGlobal.SetWindowSystem(WindowSystem().get());
    CAlertBoxController::GetInstance()->SetHeadless(headless);
    if (headless) {
        g_AppLog.Log(u"No display: dialogs answer by themselves and notifications are logged");
    }
    return app;
}

void StopUserInterface() {
    // Withdraws just the pointer; the static still owns the object, so Headless() goes on working.
    g_AppGlobal.SetWindowSystem(nullptr);
}

CNewClipResult ShowNewClipDialog(const CNewClipData& data) {
    return RunOnGuiThread([&] {
        CAddNoteDlg dialog(data);
        if (Headless()) {
            dialog.SendCommand(NEWCLIP_ADD);
            CNewClipResult result = dialog.Result();
            std::u16string notebook = result.notebookName.toStdU16String();
            g_AppLog.Log(u"New Clip dialog without a display: added as clipped, notebook \"%s\"",
                         notebook.c_str());
            return result;
        }
        dialog.Run();
        return dialog.Result();
    });
}

CSignInAnswer ShowSignInDialog(void* ownerWindow, const QString& userName, const QStringList& users,
                               CLoginDlg::SignInFunction signIn) {
    // The lambda borrows the arguments by reference and moves signIn out, which relies on the
    // caller waiting until it has run.
    return RunOnGuiThread([&] {
        CSignInAnswer answer;
        // Set first so that the headless answer carries the preselected name too.
        answer.userName = userName;
        if (Headless()) {
            g_AppLog.Log(u"Sign-in dialog without a display: cancelled");
            return answer;
        }
        CLoginDlg dialog(ownerWindow, userName, users, std::move(signIn));
        answer.signedIn = dialog.exec() == QDialog::Accepted;
        answer.userName = dialog.GetUserName();
        return answer;
    });
}

CAlertBox* ShowNotification(void* ownerWindow, const QString& text, std::vector<uint32_t> noteIds,
                            const QString& targetId, int timeoutMs, IAlertBoxClickCallback* click) {
    return CAlertBoxController::GetInstance()->Show(ownerWindow, text, std::move(noteIds), targetId,
                                                    timeoutMs, click);
}

void CloseNotification(CAlertBox* box) {
    CAlertBoxController::GetInstance()->Close(box);
}
