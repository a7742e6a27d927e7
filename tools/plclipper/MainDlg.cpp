// The hidden main window: clip intake, ping, worker threads and the orderly end.
#include "MainDlg.h"

#include "app/AppLog.h"
#include "base/OnIdleHandler.h"
#include "base/ThreadName.h"
#include "platform/LastError.h"
#include "service/PipeCommnadReceiver.h"

CMainDlg::CMainDlg(IServiceLoop& loop, IClipperUI* ui, IMainAppAnnouncer* announcer)
    : m_loop(loop), m_pipeline(ui, announcer),
      m_pingMessage(RegisterWindowMessage(u"PLCLIPPER_PING")) {}

CMainDlg::~CMainDlg() {
    m_pipeline.RequestStop();
    m_pipeline.GetUI().CancelDialogs();
    if (m_processingThread && m_processingThread->IsRunning()) {
        m_processingThread->Stop(10, 1000);
        // Ending a thread takes effect only where it blocks; one still converting a clip goes
        // on, and the state it works on must outlive it.
        m_processingEnded.Wait(INFINITE);
    }
    m_processingThread.reset();
    if (m_pipeServerThread && m_pipeServerThread->IsRunning()) {
        m_pipeServerThread->Terminate(0xFFFFFFFF);
        // Its stack unwinds at the next cancellation point; what it leaves behind (the pipe's
        // listening socket) is touched again only after it is gone.
        m_pipeServerEnded.Wait(5000);
    }
    m_pipeServerThread.reset();
    if (m_window != nullptr) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

bool CMainDlg::Create() {
    m_window = CreateMessageWindow(kClipperWindowClass, this, m_loop.GetWindowThread());
    if (m_window == nullptr) {
        return false;
    }
    m_postWindow = m_window;
    // Idle-time deferred calls run whenever the loop is about to wait.
    m_loop.SetIdleHandler([] { COnIdleHandler::GetInstance()->RunAll(); });
    m_processingEnded.Create(nullptr, true, false);
    m_processingThread = std::make_unique<CThread>();
    if (!m_processingThread->Start(ProcessingThreadEntry, this)) {
        g_AppLog.Log(u"Error creating processing thread: %s",
                     g_AppLog.FormatError(GetLastError()).c_str());
        m_pipeline.SetErrorFlag();
    }
    m_pipeServerEnded.Create(nullptr, true, false);
    m_pipeServerParams = {this, &m_pipeServerEnded};
    m_pipeServerThread = std::make_unique<CThread>();
    if (!m_pipeServerThread->Start(PipeServerThreadEntry, &m_pipeServerParams)) {
        g_AppLog.Log(u"Error creating pipe server thread: %s",
                     g_AppLog.FormatError(GetLastError()).c_str());
        m_pipeline.SetErrorFlag();
    }
    return true;
}

namespace {

// Sets the event when the thread's stack unwinds, whichever way it ends.
class CSetOnExit {
public:
    explicit CSetOnExit(CEvent& event) : m_event(event) {}
    ~CSetOnExit() { m_event.Set(); }
    CSetOnExit(const CSetOnExit&) = delete;
    CSetOnExit& operator=(const CSetOnExit&) = delete;

private:
    CEvent& m_event;
};

} // namespace

uint32_t CMainDlg::ProcessingThreadEntry(void* param) {
    auto* dialog = static_cast<CMainDlg*>(param);
    CSetOnExit ended(dialog->m_processingEnded);
    SetThreadName(u"ProcessingThread");
    dialog->m_pipeline.RunLoop();
    PostMessage(dialog->m_postWindow, WM_CLOSE, 0, 0);
    return 0;
}

void CMainDlg::OnDestroy() {
    m_loop.SetIdleHandler(nullptr);
    m_loop.Quit(0);
}

LRESULT CMainDlg::WindowProc(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (msg == m_pingMessage) {
        return kPingAnswer;
    }
    switch (msg) {
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data == nullptr) {
            g_AppLog.Log(u"Received clipping request with no data");
            return 0;
        }
        return m_pipeline.Enqueue(uint32_t(wParam), data->lpData, data->cbData,
                                  uint32_t(data->dwData));
    }
    case WM_CLOSE:
        if (window == m_window && m_window != nullptr) {
            DestroyWindow(m_window);
            m_window = nullptr;
            OnDestroy();
        }
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_ENDSESSION:
        if (!(lParam & ENDSESSION_CLOSEAPP) || wParam != 0) {
            m_pipeline.RequestStop();
            m_pipeline.GetUI().CancelDialogs();
        }
        return 0;
    default:
        return 0;
    }
}

IPennloftApplication* CMainDlg::GetApplication() {
    return m_pipeline.SignIn(nullptr);
}

void CMainDlg::NotesAdded(const CImportReport& report) {
    m_pipeline.ReportImport(report);
}
