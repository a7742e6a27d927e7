// CMainDlg: the service's hidden main window "PLClipperWindow". It takes clips from clients
// (WM_COPYDATA), answers the ping, owns the processing thread and the pipe server thread, and
// ends the service on WM_CLOSE or at the end of the session.
#pragma once

#include "ServiceLoop.h"
#include "base/Thread.h"
#include "bridge/ClipPipeline.h"
#include "platform/WindowMessage.h"
#include "base/Event.h"
#include "service/IRequestProcessorCallback.h"
#include "service/PipeCommnadReceiver.h"

#include <memory>

inline constexpr const char16_t* kClipperWindowClass = u"PLClipperWindow";
// The answer to PLCLIPPER_PING.
inline constexpr LRESULT kPingAnswer = 0x40;
// lParam of WM_ENDSESSION when only this application is asked to close.
inline constexpr LPARAM ENDSESSION_CLOSEAPP = 0x1;

class CMainDlg : public IWindowProcedure, public IRequestProcessorCallback {
public:
    // Neither is owned. ui null means the headless user interface.
    CMainDlg(IServiceLoop& loop, IClipperUI* ui, IMainAppAnnouncer* announcer);
    // The shutdown: stops the processing thread (ten waits of a second, then it is ended) and
    // ends the pipe server thread.
    ~CMainDlg();
    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // Creates the window and starts both worker threads; false (last error set) when the
    // window cannot be created.
    bool Create();

    LRESULT WindowProc(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    IPennloftApplication* GetApplication() override;
    void NotesAdded(const CImportReport& report) override;

    HWND GetWindow() const { return m_window; }
    CClipPipeline& GetPipeline() { return m_pipeline; }

private:
    static uint32_t ProcessingThreadEntry(void* param);
    void OnDestroy();

    IServiceLoop& m_loop;
    CClipPipeline m_pipeline;
    std::unique_ptr<CThread> m_processingThread;
    CEvent m_processingEnded;
    std::unique_ptr<CThread> m_pipeServerThread;
    CEvent m_pipeServerEnded;
    CPipeServerThreadParams m_pipeServerParams;
    HWND m_window = nullptr;
    // The window the worker threads post to; set before they start and never changed.
    HWND m_postWindow = nullptr;
    uint32_t m_pingMessage;
};
