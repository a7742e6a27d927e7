// Signalling the main application's listener window.
#include "app/MainAppLink.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "app/MainAppMessages.h"
#include "app/PennloftAppFinder.h"
#include "platform/LastError.h"

#include <unistd.h>

namespace {

// Reaches the main application through its listener window. ShowNotes and ShowNotesOnClick start
// the application when that window is missing, while ReportBaseChanges speaks only to one already
// there. The ids are packed into bytes by the payload builders and sent with WM_COPYDATA, whose
// format number tells the receiver which layout follows. Callers are blocked during the sends, the
// pauses and a launch.
constexpr uint32_t kSendTimeoutMs = 3000;
constexpr int kCheckRetries = 3;
constexpr uint32_t kCheckPauseMs = 1000;

enum : uint32_t {
    IDS_NO_PENNLOFT = 158,
    IDS_PENNLOFT_NOT_READY = 159,
    IDS_PENNLOFT_NOT_RESPONDING = 160,
};

void SendPayload(HWND window, HWND from, uint32_t format, const std::vector<uint8_t>& payload) {
    COPYDATASTRUCT data{format, uint32_t(payload.size()), payload.data()};
    // The answer means nothing, and a listener that fails or times out is not retried.
    SendMessageTimeout(window, WM_COPYDATA, WPARAM(HandleToNumber(from)),
                       LPARAM(reinterpret_cast<uintptr_t>(&data)), SMTO_ABORTIFHUNG,
                       kSendTimeoutMs, nullptr);
}

} // namespace

bool CheckListener(HWND window) {
    LRESULT answer = 0;
    bool sent = SendMessageTimeout(window, g_msgCheckListener, 0, 0, SMTO_ABORTIFHUNG,
                                   kSendTimeoutMs, &answer);
    // Only an answer of 0 is asked again; a failed send ends the loop. With four sends of up to 3
    // s and three pauses of 1 s, the check can take about 15 s.
    for (int retry = 0; sent && answer == 0 && retry < kCheckRetries; ++retry) {
        usleep(kCheckPauseMs * 1000);
        sent = SendMessageTimeout(window, g_msgCheckListener, 0, 0, SMTO_ABORTIFHUNG,
                                  kSendTimeoutMs, &answer);
    }
    return sent && answer != 0;
}

HWND FindOrLaunchMainApp() {
    HWND window = FindWindow(kListenerWindowClass, nullptr);
    if (!window) {
        std::u16string parameters = u"serve";
        std::u16string extra = g_AppGlobal.GetOpenPennloftParam();
        if (!extra.empty())
            parameters += u" " + extra;
        // The empty path lets ExecExe search for the program, and the limit 0 selects its default
        // wait.
        window = CPennloftAppFinder::ExecExe(u"", parameters, SW_SHOWNORMAL, 0);
        if (!window) {
            // The reason for a null window is only in the last error, so it is read before another
            // call can change it. Other codes, such as ERROR_GEN_FAILURE from a failed launch, end
            // as string 160.
            uint32_t error = GetLastError();
            uint32_t id = error == ERROR_FILE_NOT_FOUND ? IDS_NO_PENNLOFT
                          : error == ERROR_NOT_READY    ? IDS_PENNLOFT_NOT_READY
                                                        : IDS_PENNLOFT_NOT_RESPONDING;
            g_AppGlobal.ShowMessage(nullptr, id, MB_OK);
            return nullptr;
        }
    }
    // The message does not end the call, so ShowNotes still sends its payload to this window
    // afterwards.
    if (!CheckListener(window))
        g_AppGlobal.ShowMessage(nullptr, IDS_PENNLOFT_NOT_READY, MB_OK);
    return window;
}

void ShowNotes(HWND from, const std::u16string& databaseId, const std::vector<uint32_t>& noteIds) {
    HWND window = FindOrLaunchMainApp();
    if (!window) {
        g_AppLog.Log(u"Unable to find Pennloft window.");
        return;
    }
    std::vector<uint8_t> payload;
    if (!BuildShowNotesPayload(databaseId, noteIds, payload))
        return;
    uint32_t processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Granted before the send, because the receiver may want to come to the front while handling
    // the payload.
    AllowSetForegroundWindow(processId);
    SendPayload(window, from, g_cfShowNotes, payload);
}

void ShowNotesOnClick(HWND from, const std::u16string& databaseId,
                      const std::vector<uint32_t>& noteIds) {
    // Tested before the window is looked up, so an incomplete click launches nothing.
    if (databaseId.empty() || noteIds.empty())
        return;
    HWND window = FindOrLaunchMainApp();
    std::vector<uint8_t> payload;
    if (window && BuildShowNotesPayload(databaseId, noteIds, payload))
        SendPayload(window, from, g_cfShowNotes, payload);
}

void ReportBaseChanges(HWND from, const std::u16string& databaseId,
                       const std::vector<uint32_t>& noteIds, const std::vector<uint32_t>& tagIds) {
    HWND window = FindWindow(kListenerWindowClass, nullptr);
    if (!window)
        return;
    std::vector<uint8_t> payload;
    // Notes are announced even with no ids, as a 24-byte payload with count 0.
    if (BuildBaseChangesPayload(kBaseChangeNotes, databaseId, noteIds, payload))
        SendPayload(window, from, g_cfReportBaseChanges, payload);
    if (!tagIds.empty() && BuildBaseChangesPayload(kBaseChangeTags, databaseId, tagIds, payload))
        SendPayload(window, from, g_cfReportBaseChanges, payload);
}
