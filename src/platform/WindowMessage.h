// Window messages between processes of the user: windows reachable by class name, registered
// message numbers, and sent messages with WM_COPYDATA.
//
// A window that other processes reach listens on a Unix stream socket named after its window
// class in "windows/" of the session folder; FindWindow connects there. One message is one
// frame: a 32-bit little-endian byte count, then uint32 msg, uint64 wParam, uint64 lParam and,
// for WM_COPYDATA, the data bytes with lParam holding dwData. The answer is one frame holding
// an int64 result. Peers of another user are closed before a byte of theirs is read.
//
// Messages are handled on the window's owner thread, one at a time in arrival order. The owner
// thread is reached through IWindowThread, so it may run CMessageLoop or a toolkit's event loop;
// the answer goes back after the window procedure has returned.
#pragma once

#include <cstdint>

struct HWND__;
using HWND = HWND__*;
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUERYENDSESSION = 0x0011,
    WM_QUIT = 0x0012,
    WM_ENDSESSION = 0x0016,
    WM_COPYDATA = 0x004A,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

enum : uint32_t {
    SMTO_NORMAL = 0x0,
    SMTO_BLOCK = 0x1,
    SMTO_ABORTIFHUNG = 0x2,
    SMTO_NOTIMEOUTIFNOTHUNG = 0x8,
};

// The data of WM_COPYDATA. The receiver's lParam points at one; its data lives only while the
// window procedure runs.
struct COPYDATASTRUCT {
    uintptr_t dwData;
    uint32_t cbData;
    const void* lpData;
};

// The session-wide number of a registered message: 0xC000 + (32-bit FNV-1a of the UTF-8 name
// modulo 0x3FFF), so every process computes the same number without shared state. 0 with
// ERROR_INVALID_PARAMETER for a null or empty name.
uint32_t RegisterWindowMessage(const char16_t* name);
// Clipboard formats are numbered the same way.
uint32_t RegisterClipboardFormat(const char16_t* name);

// The procedure of a window; called on the owner thread only.
class IWindowProcedure {
public:
    virtual LRESULT WindowProc(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IWindowProcedure() = default;
};

// A piece of work queued for a window's owner thread. Exactly one of Run and Cancel is called
// for every piece that Post accepted.
class IWindowWork {
public:
    // On the owner thread.
    virtual void Run() = 0;
    // On any thread, in place of Run, when the owner thread will run no more work.
    virtual void Cancel() = 0;

protected:
    ~IWindowWork() = default;
};

// The thread that owns windows: runs queued work in the order it was queued.
class IWindowThread {
public:
    virtual ~IWindowThread() = default;
    // Queues work from any thread; false (nothing called) when the thread takes no more work.
    virtual bool Post(IWindowWork* work) = 0;
    // Whether the calling thread is the owner thread.
    virtual bool IsOwnerThread() const = 0;
};

// Creates a window of the class, reachable by other processes of the user, whose messages
// procedure handles on thread's owner thread (both must outlive the window). A socket of the
// class that no live process answers is replaced. Null with the last error set:
// ERROR_CLASS_ALREADY_EXISTS when a live window of the class exists (in any process),
// ERROR_INVALID_NAME for an empty class name, one with "/" or longer than 100 bytes.
HWND CreateMessageWindow(const char16_t* className, IWindowProcedure* procedure,
                         IWindowThread* thread);
// Destroys a window of this process on its owner thread (or when its thread runs no work): no
// message reaches its procedure afterwards, a message being handled still gets its answer, and
// senders waiting for others see the send fail. False (ERROR_INVALID_WINDOW_HANDLE) for a handle
// that is not a live window of this process.
bool DestroyWindow(HWND window);

// The window of the class (the title is not looked at; windowName may be null), or null when
// no live process answers at the class's socket.
HWND FindWindow(const char16_t* className, const char16_t* windowName);
// Whether the window still exists: for a window of another process, whether the process that
// had it when it was found still answers for its class.
bool IsWindow(HWND window);
// The owner thread's id for a window of this process, 0 for others; *processId (when given)
// receives the owning process's id (0 for an invalid handle).
uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId);

// Sends the message and waits for the answer at most timeoutMs (0xFFFFFFFF: no limit). For
// WM_COPYDATA lParam points at a COPYDATASTRUCT whose data is sent along. SMTO_ABORTIFHUNG and
// the other flags are accepted: a window that does not answer within the time fails the send
// either way. True with *result (when given) on success; false with ERROR_TIMEOUT,
// ERROR_INVALID_WINDOW_HANDLE (no such window, or it went away), ERROR_INVALID_PARAMETER (a
// WM_COPYDATA without data or over 128 MiB) or ERROR_ACCESS_DENIED.
bool SendMessageTimeout(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam, uint32_t flags,
                        uint32_t timeoutMs, LRESULT* result);
// SendMessageTimeout without a time limit; the answer, 0 when the send failed.
LRESULT SendMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window without waiting. False with ERROR_MESSAGE_SYNC_ONLY for
// WM_COPYDATA, ERROR_INVALID_WINDOW_HANDLE for no window.
bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);

// Lets the process take the foreground; every process of the session may, so always true.
bool AllowSetForegroundWindow(uint32_t processId);

// The 32-bit number of a handle as it crosses processes, and back.
inline uint32_t HandleToNumber(HWND window) {
    return uint32_t(reinterpret_cast<uintptr_t>(window));
}
inline HWND NumberToHandle(uint64_t number) {
    return reinterpret_cast<HWND>(uintptr_t(uint32_t(number)));
}
