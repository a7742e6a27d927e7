// CClipPipeline: the road of a clip from the data-copy message to the main application. The
// user-interface thread queues clip messages; the processing thread takes them one at a time,
// signs in, converts, asks the user where the Parts of the road need it, imports and announces.
// Each stage is a member of its own so that it can be driven alone.
#pragma once

#include "base/CriticalSection.h"
#include "bridge/AppTypes.h"
#include "bridge/ClipperUI.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

class CClipperMessage;
class CPLCEConversionResult;

class CClipPipeline {
public:
    // Neither is owned; both must outlive the pipeline. ui null means the headless form.
    CClipPipeline(IClipperUI* ui, IMainAppAnnouncer* announcer);
    ~CClipPipeline();
    CClipPipeline(const CClipPipeline&) = delete;
    CClipPipeline& operator=(const CClipPipeline&) = delete;

    // Clip intake (the data-copy handler): 1 when the bytes were queued, 0 when refused (error
    // state, or no data). Any thread.
    int Enqueue(uint32_t senderWindow, const void* data, uint32_t count, uint32_t tag);
    // While set, no clip is accepted.
    void SetErrorFlag() { m_errorFlag = true; }
    // Ends the processing loop after the message in hand.
    void RequestStop() { m_stopFlag = true; }
    bool IsStopRequested() const { return m_stopFlag; }
    size_t GetQueueLength();

    // The processing loop: polls the queue every 100 ms until a stop is requested, the
    // apartment cannot be entered, or the New Clip dialog's Exit asks for the end.
    void RunLoop();
    // One message: sign-in, conversion and what follows. True when the end of the service was
    // asked for.
    bool ProcessMessage(const CClipperMessage& message);
    // Signs a new application object in (silently with the cached credentials, else through
    // the sign-in dialog). progress, when given, is the progress notification to close before
    // anything is asked; ownerWindow places the sign-in dialog. Null when that fails; the
    // reasons were logged and shown. Any thread inside an apartment.
    IPennloftApplication* SignIn(uint32_t* progress, uint32_t ownerWindow = 0);
    // The announcements after an import: the listener window, the notes opened, the
    // notification. Any thread.
    void ReportImport(const CImportReport& report);

    IClipperUI& GetUI() { return *m_ui; }

    // For tests: the queue's poll interval instead of 100 ms.
    void SetPollInterval(uint32_t milliseconds) { m_pollMilliseconds = milliseconds; }

private:
    void ProcessResults();
    bool ShowNewClipDialog();
    void ImportNote(IPennloftNotebook* notebook);
    void CloseProgress();
    std::unique_ptr<CClipperMessage> TakeMessage();

    IClipperUI* m_ui;
    CHeadlessClipperUI m_headless;
    IMainAppAnnouncer* m_announcer;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_errorFlag{false};
    std::atomic<uint32_t> m_pollMilliseconds{100};
    CCriticalSection m_queueLock;
    std::deque<std::unique_ptr<CClipperMessage>> m_queue;
    CPLCEConverter m_converter;

    // The message in hand (processing thread only).
    std::unique_ptr<CPLCEConversionResult> m_result;
    uint32_t m_senderWindow = 0;
    CComPtr<IPennloftApplication> m_app;
    bool m_stripStyles = false;
    CPlclipperOptions m_options;
    uint32_t m_progress = 0;
    bool m_endRequested = false;
};
