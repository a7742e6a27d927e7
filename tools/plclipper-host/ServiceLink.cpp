// The service through the platform's window messages and named pipes: a clip is a data-copy
// message to the window "PLClipperWindow" with the sender's tag as its number, a request one
// message on the request pipe and its response the next.
#include "ServiceLink.h"

#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/NamedPipe.h"
#include "platform/WindowMessage.h"

namespace host {

namespace {

constexpr char16_t kWindowClass[] = u"PLClipperWindow";
constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\plclipper_pipe0";
// A window that does not answer a data-copy message within this time counts as hung.
constexpr uint32_t kWindowTimeoutMs = 3000;
// How long a client waits while the pipe's queue of connections is full.
constexpr uint32_t kPipeTimeoutMs = 30000;
constexpr size_t kMaxMessage = 128u * 1024u * 1024u;

// Closes a pipe handle when it goes.
struct CPipe {
    HANDLE handle;
    ~CPipe() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

} // namespace

SendStatus CServiceLink::SendClip(std::string_view message, uint32_t tag) {
    if (message.empty() || message.size() > kMaxMessage) {
        return SendStatus::Failed;
    }
    HWND window = FindWindow(kWindowClass, nullptr);
    if (window == nullptr) {
        return SendStatus::NotRunning;
    }
    COPYDATASTRUCT data{tag, uint32_t(message.size()), message.data()};
    LRESULT result = 0;
    if (!SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG, kWindowTimeoutMs, &result)) {
        return GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? SendStatus::NotRunning
                                                             : SendStatus::Failed;
    }
    return result != 0 ? SendStatus::Queued : SendStatus::Refused;
}

SendStatus CServiceLink::Request(std::string_view request, std::string& response) {
    response.clear();
    if (request.empty() || request.size() > kMaxMessage) {
        return SendStatus::Failed;
    }
    CPipe pipe{OpenNamedPipe(kPipeName, kPipeTimeoutMs)};
    if (pipe.handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SendStatus::NotRunning : SendStatus::Failed;
    }
    uint32_t written = 0;
    if (!WriteFile(pipe.handle, request.data(), uint32_t(request.size()), &written) ||
        written != request.size()) {
        return SendStatus::Failed;
    }
    // The response is one message, read in pieces while the pipe says more of it remains.
    char buffer[64 * 1024];
    for (;;) {
        uint32_t read = 0;
        const bool whole = ReadFile(pipe.handle, buffer, sizeof buffer, &read);
        response.append(buffer, read);
        if (whole) {
            return SendStatus::Queued;
        }
        if (GetLastError() != ERROR_MORE_DATA || response.size() > kMaxMessage) {
            response.clear();
            return SendStatus::Failed;
        }
    }
}

} // namespace host
