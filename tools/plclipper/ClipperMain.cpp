// The entry function: the checks that may end the service at once, the start-up, the main
// window on the main thread's loop, and the orderly end.
#include "ClipperMain.h"

#include "Announcer.h"
#include "MainDlg.h"
#include "QtServiceLoop.h"
#include "Shell.h"
#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "base/Thread.h"
#include "base/ThreadName.h"
#include "bridge/AppTypes.h"
#include "platform/LastError.h"
#include "platform/NamedMutex.h"
#include "platform/com/HResult.h"
#include "ui/QtClipperUI.h"
#include "ui/UiService.h"

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The end of the session reaches the service as SIGTERM or SIGINT. Both are blocked in every
// thread and read from a signal descriptor by this thread, which hands them to the main
// window's thread; a pipe tells it to end, so it is joined rather than terminated.
struct CSessionEndWatch {
    IServiceLoop* loop;
    CMainDlg* dialog;
    int signalFd;
    int stopFd;
};

uint32_t SessionEndThreadEntry(void* param) {
    auto* watch = static_cast<CSessionEndWatch*>(param);
    SetThreadName(u"SessionEndThread");
    pollfd fds[2] = {{watch->signalFd, POLLIN, 0}, {watch->stopFd, POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
        if (fds[1].revents != 0) {
            break;
        }
        signalfd_siginfo info;
        if (!(fds[0].revents & POLLIN) ||
            read(watch->signalFd, &info, sizeof(info)) != ssize_t(sizeof(info))) {
            continue;
        }
        g_AppLog.Log(u"End of session (signal %d)", int(info.ssi_signo));
        CMainDlg* dialog = watch->dialog;
        watch->loop->PostTask([dialog] {
            HWND window = dialog->GetWindow();
            if (window != nullptr) {
                dialog->WindowProc(window, WM_ENDSESSION, 1, 0);
                dialog->WindowProc(window, WM_CLOSE, 0, 0);
            }
        });
    }
    return 0;
}

int RunMainDialog(const sigset_t& sessionEndSignals) {
    CQtServiceLoop loop;
    CListenerAnnouncer announcer;
    CQtClipperUI ui(&announcer);
    CMainDlg dialog(loop, &ui, &announcer);
    if (!dialog.Create()) {
        g_AppLog.Log(u"Main dialog creation failed! %s\n",
                     g_AppLog.FormatError(GetLastError()).c_str());
        return kExitDialogFailed;
    }
    announcer.SetSender(dialog.GetWindow());
    int stop[2] = {-1, -1};
    int signalFd = signalfd(-1, &sessionEndSignals, SFD_CLOEXEC);
    CThread sessionEnd;
    CSessionEndWatch watch{&loop, &dialog, signalFd, -1};
    if (signalFd >= 0 && pipe2(stop, O_CLOEXEC) == 0) {
        watch.stopFd = stop[0];
        sessionEnd.Start(SessionEndThreadEntry, &watch);
    } else {
        g_AppLog.Log(u"The end of the session cannot be watched: %s",
                     g_AppLog.FormatError(SetLastErrorFromErrno()).c_str());
    }
    int exitCode = loop.Run();
    // A dialog asked for just before the loop ended is still queued for this thread, and the
    // processing thread waits for its answer: cancel it and let it answer.
    dialog.GetPipeline().RequestStop();
    ui.CancelDialogs();
    QCoreApplication::processEvents();
    if (sessionEnd.HasHandle()) {
        char byte = 0;
        if (write(stop[1], &byte, 1) == 1) {
            sessionEnd.Wait(INFINITE);
        }
    }
    for (int fd : {stop[0], stop[1], signalFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return exitCode;
}

} // namespace

int ClipperMain(int& argc, char** argv) {
    if (g_AppGlobal.IsDisabled()) {
        g_AppLog.Log(u"PennloftClipper is disabled: exiting");
        return kExitNormal;
    }
    HANDLE mutex = CreateMutex(nullptr, true, u"PLClipperInstanceMutex");
    if (mutex == INVALID_HANDLE_VALUE || mutex == nullptr) {
        g_AppLog.Log(u"Mutex creation failed! %s\n", g_AppLog.FormatError(GetLastError()).c_str());
        return kExitMutexFailed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        g_AppLog.Log(u"Another PennloftClipper instance is already running");
        CloseHandle(mutex);
        return kExitAlreadyRunning;
    }
    HRESULT hr = EnterApartment();
    if (FAILED(hr)) {
        g_AppLog.Log(u"Error initializing COM: %s", g_AppLog.FormatError(uint32_t(hr)).c_str());
        CloseHandle(mutex);
        return kExitComFailed;
    }
    // The main application's automation class lives in this process.
    RegisterPennloftClasses();
    void* languageModule = LoadLanguageModule();
    PutAutostartEntry();

    // Blocked before any other thread starts, so every thread inherits the mask and only the
    // session-end thread takes them.
    sigset_t sessionEndSignals;
    sigemptyset(&sessionEndSignals);
    sigaddset(&sessionEndSignals, SIGTERM);
    sigaddset(&sessionEndSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sessionEndSignals, nullptr);

    // The toolkit may start threads of its own, so it comes after the mask.
    std::unique_ptr<QApplication> app = StartUserInterface(argc, argv);
    int exitCode = RunMainDialog(sessionEndSignals);
    StopUserInterface();
    app.reset();

    LeaveApartment();
    UnloadLanguageModule(languageModule);
    CloseHandle(mutex);
    return exitCode;
}
