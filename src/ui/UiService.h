// What the service needs of the user interface, callable from any thread: the New Clip dialog,
// the sign-in dialog, notifications and message boxes. Every window lives on the GUI thread; a
// call from another thread is carried over to it and waits for the answer. Without a display
// nothing is shown: dialogs answer as described below and the answer is logged.
#pragma once

#include "ui/AlertBoxController.h"
#include "ui/LoginDlg.h"
#include "ui/NewClipData.h"

#include <memory>

class QApplication;

// True when no display is reachable (neither DISPLAY nor WAYLAND_DISPLAY is set).
bool IsHeadlessSession();

// Starts the user interface on the calling thread, which becomes the GUI thread: without a
// display Qt runs on its offscreen platform; creates the application object (unless one exists;
// then null is returned and that one is used) and installs the window system in g_AppGlobal.
// Call once, after the language module is loaded and before any other function here.
std::unique_ptr<QApplication> StartUserInterface(int& argc, char** argv);
// Removes the window system from g_AppGlobal (before the application object goes).
void StopUserInterface();

// The New Clip dialog: shows it and waits until it closes. Without a display the answer is Add
// with the clip's own title, no tags and the notebook its name selects.
CNewClipResult ShowNewClipDialog(const CNewClipData& data);

struct CSignInAnswer {
    bool signedIn = false;
    // The chosen user name (the preselected one after Cancel).
    QString userName;
};
// The sign-in dialog over users, preselecting userName; signIn runs on the GUI thread while the
// caller waits. Without a display the answer is Cancel.
CSignInAnswer ShowSignInDialog(void* ownerWindow, const QString& userName, const QStringList& users,
                               CLoginDlg::SignInFunction signIn);

// A notification box (see CAlertBoxController::Show); null without a display (logged).
CAlertBox* ShowNotification(void* ownerWindow, const QString& text,
                            std::vector<uint32_t> noteIds = {}, const QString& targetId = {},
                            int timeoutMs = -1, IAlertBoxClickCallback* click = nullptr);
// Closes a notification box shown before; null or a box already gone is ignored.
void CloseNotification(CAlertBox* box);
