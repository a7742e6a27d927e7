// Window messages over Unix stream sockets.
#include "platform/WindowMessage.h"

#include "platform/LastError.h"
#include "platform/SessionSocket.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pl::detail;

// Frame body before the data: msg, wParam, lParam.
constexpr uint32_t kMessageBytes = 20;
// The count sits at bytes 0-3, msg at 4-7, wParam at 8-15 and lParam at 16-23, 24 bytes in all.
// The count leaves out its own four bytes, so a message without data announces 20.
constexpr uint32_t kHeadBytes = 4 + kMessageBytes;
constexpr uint32_t kAnswerBytes = 8;
// How long FindWindow waits for room in a window's queue.
constexpr uint32_t kFindTimeoutMs = 3000;

// The multiplication wraps modulo 2^32 by the rules of unsigned arithmetic. The loop variable must
// be unsigned char: a signed one would be sign-extended for bytes above 0x7F, and names with
// non-ASCII letters would get different numbers.
uint32_t Fnv1a(const std::string& s) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : s) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

struct Connection;

// A window of this process.
struct WindowState {
    // Guards closed and connections here, and also pending, started, answered and queued of each
    // Connection of the window. It is never held while the window procedure runs, so the procedure
    // may send, post or destroy the window itself.
    std::mutex lock;
    // Signalled whenever a connection's pending goes false or the window closes. All connections
    // of the window share it, so each waiter checks its own flags after waking.
    std::condition_variable changed;
    bool closed = false;
    IWindowProcedure* procedure = nullptr;
    IWindowThread* thread = nullptr;
    HWND handle = nullptr;
    uint32_t ownerThreadId = 0;
    std::string path;
    ino_t inode = 0;
    int listenFd = -1;
    // An eventfd that DestroyWindow writes to and Listen polls beside the socket. It is never
    // read, so once written it stays readable and the stop request cannot be missed.
    int wakeFd = -1;
    std::thread listener;
    // Connections being served, so that destroying the window can end their reads.
    std::vector<Connection*> connections;

    ~WindowState() {
        // Only a window never destroyed (its process is ending) still has its listener here.
        if (listener.joinable())
            listener.detach();
        if (listenFd >= 0)
            close(listenFd);
        if (wakeFd >= 0)
            close(wakeFd);
    }
};

// One sender's connection; its thread reads frames and hands each to the owner thread.
struct Connection final : IWindowWork {
    std::shared_ptr<WindowState> window;
    int fd = -1;
    std::vector<uint8_t> frame; // reused for every message of the connection
    uint32_t msg = 0;
    WPARAM wParam = 0;
    uint64_t lParam = 0;
    // pending is true from just before Post until Run or Cancel is done with the message; started
    // means Run has committed to calling the procedure; answered means the whole answer was sent.
    // Serve resets all three for each frame.
    bool pending = false;
    bool started = false;
    bool answered = false;
    // Holds the connection while the owner thread has it queued.
    std::shared_ptr<Connection> queued;

    ~Connection() {
        if (fd >= 0)
            close(fd);
    }

    void Run() override {
        // Declared before the lock guard so that it is released after it. It may be the last
        // reference to the connection, and through it to the window, whose mutex must not be
        // destroyed while locked.
        std::shared_ptr<Connection> keep;
        IWindowProcedure* procedure;
        HWND handle;
        {
            std::lock_guard<std::mutex> guard(window->lock);
            keep = std::move(queued);
            if (window->closed) {
                pending = false;
                window->changed.notify_all();
                return;
            }
            // Set under the same lock as the closed check, so DestroyWindow falls either before
            // it, and the procedure is not called, or after it, and Serve waits for the answer to
            // go out.
            started = true;
            procedure = window->procedure;
            handle = window->handle;
        }
        COPYDATASTRUCT data{};
        LPARAM param = LPARAM(lParam);
        if (msg == WM_COPYDATA) {
            // On the wire lParam carried dwData, since the sender's pointer means nothing here.
            // The structure is rebuilt around the received bytes: a frame of 25 bytes gives cbData
            // 5 and lpData 20 bytes into the buffer. Serve does not touch the buffer until Done
            // has run.
            data.dwData = uintptr_t(lParam);
            data.cbData = uint32_t(frame.size() - kMessageBytes);
            data.lpData = data.cbData ? frame.data() + kMessageBytes : nullptr;
            param = LPARAM(reinterpret_cast<uintptr_t>(&data));
        }
        // However the procedure ends, the connection's thread must stop waiting for it.
        struct Done {
            Connection* self;
            bool sent = false;
            ~Done() {
                std::lock_guard<std::mutex> guard(self->window->lock);
                self->pending = false;
                self->answered = sent;
                self->window->changed.notify_all();
            }
        } done{this};
        LRESULT result = procedure->WindowProc(handle, msg, wParam, param);
        uint8_t answer[4 + kAnswerBytes];
        PutU32(answer, kAnswerBytes);
        PutU64(answer + 4, uint64_t(result));
        // The socket holds nothing else of ours, so the answer never waits for room.
        done.sent = send(fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                    ssize_t(sizeof answer);
    }

    // Takes the place of Run for work that will not run. With answered false, Serve drops the
    // connection and the sender sees its stream end instead of an answer. As in Run, keep is
    // released only after the lock.
    void Cancel() override {
        std::shared_ptr<Connection> keep;
        std::lock_guard<std::mutex> guard(window->lock);
        keep = std::move(queued);
        pending = false;
        answered = false;
        window->changed.notify_all();
    }

    // Reads the next frame into msg, wParam, lParam and frame; false at the end or for a
    // frame that is not a message.
    bool ReadFrame() {
        uint8_t head[4];
        if (ReadExact(fd, head, 4) <= 0)
            return false;
        uint32_t count = GetU32(head);
        // Checked before the buffer is sized, so a bad count can neither allocate more than the
        // limit nor leave the fixed 20 bytes, read at offsets 0, 4 and 12 below, partly missing.
        if (count < kMessageBytes || count > kMessageBytes + kMaxFrameBytes)
            return false;
        frame.resize(count);
        if (ReadExact(fd, frame.data(), count) <= 0)
            return false;
        msg = GetU32(frame.data());
        wParam = GetU64(frame.data() + 4);
        lParam = GetU64(frame.data() + 12);
        // Only WM_COPYDATA carries data; anything else with data is not ours.
        return msg == WM_COPYDATA || count == kMessageBytes;
    }

    // Runs on the connection's thread until the stream ends, a message gets no answer or the
    // window closes. self is the reference handed to the owner thread through queued, so the
    // object outlives this thread if work is still queued when the loop is left.
    void Serve(const std::shared_ptr<Connection>& self) {
        while (ReadFrame()) {
            {
                std::lock_guard<std::mutex> guard(window->lock);
                if (window->closed)
                    break;
                // The flags and queued are set before Post because the owner thread may call Run
                // before Post has even returned.
                pending = true;
                started = false;
                answered = false;
                queued = self;
            }
            if (!window->thread->Post(this)) {
                std::lock_guard<std::mutex> guard(window->lock);
                // Work that was refused gets neither Run nor Cancel, so the reference must be
                // dropped here; otherwise the connection would hold itself forever.
                queued.reset();
                break;
            }
            std::unique_lock<std::mutex> guard(window->lock);
            // When the window closes before Run has started, this thread leaves at once although
            // the work is still queued; Run later finds closed set and does nothing. Once Run has
            // started, the wait goes on until Done clears pending, because Run is using the frame
            // and the socket.
            window->changed.wait(guard, [&] { return !pending || (window->closed && !started); });
            if (pending || !answered)
                break;
        }
        std::lock_guard<std::mutex> guard(window->lock);
        // The list holds plain pointers, so the entry must go before the connection can be
        // destroyed. DestroyWindow walks the list under the same lock and therefore meets only
        // live connections.
        std::erase(window->connections, this);
    }
};

void ServeConnection(std::shared_ptr<Connection> connection) {
    connection->Serve(connection);
}

// The listener thread of one window; its own reference keeps the descriptors open while it polls.
// Each accepted peer gets a detached thread, so a slow sender does not keep others from
// connecting.
void Listen(std::shared_ptr<WindowState> window) {
    for (;;) {
        pollfd fds[2] = {{window->listenFd, POLLIN, 0}, {window->wakeFd, POLLIN, 0}};
        int rc = poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        // The wake descriptor is looked at before accept, so a destroyed window takes no further
        // connection even when some are waiting.
        if (rc < 0 || fds[1].revents)
            return;
        int fd = accept4(window->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return;
        }
        if (SameUserPeer(fd) < 0) {
            // Another user's process: closed before a byte of it is read.
            close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->window = window;
        connection->fd = fd;
        {
            std::lock_guard<std::mutex> guard(window->lock);
            // A connection accepted while the window is being destroyed would be added after
            // DestroyWindow has shut the listed ones down, and its reads would not be ended.
            // Returning drops it, and its destructor closes the socket.
            if (window->closed)
                return;
            window->connections.push_back(connection.get());
        }
        try {
            std::thread(ServeConnection, connection).detach();
        } catch (const std::system_error&) {
            // No thread for it: the sender sees the connection end.
            std::lock_guard<std::mutex> guard(window->lock);
            std::erase(window->connections, connection.get());
        }
    }
}

// The handle table. Handles are numbers that never repeat within the process; a window of
// another process is known by its class and process id, so finding it again gives the same
// handle.
struct WindowEntry {
    std::string className;
    std::string path;
    uint32_t processId = 0;
    // Set for windows of this process and null for those found elsewhere; the other functions
    // choose between the local and the remote path by it.
    std::shared_ptr<WindowState> local;
};

// Never destroyed: threads of windows that outlive main may still look handles up.
std::mutex& g_tableLock = *new std::mutex;
std::map<uint32_t, WindowEntry>& g_windows = *new std::map<uint32_t, WindowEntry>;
// Goes up by 2 under g_tableLock: the first window gets 0x10010, the next 0x10012. Own and foreign
// windows draw from the same sequence.
uint32_t g_nextHandle = 0x10010;

bool LookUp(HWND window, WindowEntry& entry) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto it = g_windows.find(HandleToNumber(window));
    if (it == g_windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Copied so that the table lock is not held during socket work or a window procedure. The
    // copied shared_ptr keeps the WindowState alive even if the window is destroyed meanwhile, so
    // users must still check closed.
    entry = it->second;
    return true;
}

bool ClassPath(const char16_t* className, std::string& utf8, std::string& path) {
    utf8 = className ? NarrowUtf16(className) : std::string();
    // The class name becomes a file name, so names that would lead to another folder are refused.
    // The limit counts UTF-8 bytes, not characters: 60 Cyrillic letters take 120 bytes and fail.
    if (utf8.empty() || utf8.size() > 100 || utf8 == "." || utf8 == ".." ||
        utf8.find('/') != std::string::npos || utf8.find('\0') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return SessionSocketPath("windows/" + utf8, path);
}

// Connects to the window's socket and checks that the process that had the window still does.
int ConnectToWindow(const WindowEntry& entry, uint32_t timeoutMs) {
    int fd = ConnectTo(entry.path, timeoutMs);
    if (fd < 0) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    pid_t peer = SameUserPeer(fd);
    // Another process may have taken over the class since the window was found. Comparing process
    // ids keeps an old handle from reaching the new window.
    if (peer < 0 || uint32_t(peer) != entry.processId) {
        close(fd);
        SetLastError(peer < 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    return fd;
}

// With no limit the deadline is ignored, which is why SendMessageTimeout may pass 0 for it.
// Otherwise a deadline of 5000 gives 200 at time 4800 and 0 at 5100, where a plain subtraction
// would wrap to a huge wait.
uint32_t Remaining(uint64_t deadline, uint32_t timeoutMs) {
    if (timeoutMs == 0xFFFFFFFF)
        return timeoutMs;
    uint64_t now = MonotonicMs();
    return now >= deadline ? 0 : uint32_t(deadline - now);
}

// Writes the frame without blocking past the deadline.
bool WriteFrame(int fd, const uint8_t* head, const void* data, uint32_t dataBytes,
                uint64_t deadline, uint32_t timeoutMs) {
    iovec iov[2] = {{const_cast<uint8_t*>(head), kHeadBytes},
                    {const_cast<void*>(data), dataBytes}};
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = dataBytes ? 2 : 1;
    while (message.msg_iovlen > 0) {
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitFor(fd, POLLOUT, Remaining(deadline, timeoutMs)))
                    return false;
                continue;
            }
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        size_t left = size_t(sent);
        // Skips the parts that went out whole and moves into the one cut short. With 100 data
        // bytes and 30 sent, the 24-byte head is finished, left becomes 6, and the next call
        // starts at data byte 6 with 94 to go.
        while (message.msg_iovlen > 0 && left >= message.msg_iov[0].iov_len) {
            left -= message.msg_iov[0].iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov[0].iov_base = static_cast<uint8_t*>(message.msg_iov[0].iov_base) + left;
            message.msg_iov[0].iov_len -= left;
        }
    }
    return true;
}

bool ReadAnswer(int fd, LRESULT& result, uint64_t deadline, uint32_t timeoutMs) {
    uint8_t answer[4 + kAnswerBytes];
    size_t done = 0;
    while (done < sizeof answer) {
        if (!WaitFor(fd, POLLIN, Remaining(deadline, timeoutMs)))
            return false;
        ssize_t got = recv(fd, answer + done, sizeof answer - done, MSG_DONTWAIT);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        // A wake-up without data goes back to waiting with the time that remains. End of stream
        // (got is 0) and other errors fall through to the failure below.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The window went away, or refused the message, before it answered.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (GetU32(answer) != kAnswerBytes) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    result = LRESULT(GetU64(answer + 4));
    return true;
}

// Builds the frame of a message; false for a WM_COPYDATA that cannot be sent.
bool BuildFrame(uint32_t msg, WPARAM wParam, LPARAM lParam, uint8_t* head, const void*& data,
                uint32_t& dataBytes) {
    // For messages other than WM_COPYDATA lParam travels as a bare number, so a pointer in it has
    // no meaning in another process. The data itself is not copied: the caller's buffer must stay
    // valid until WriteFrame is done.
    uint64_t wireParam = uint64_t(lParam);
    data = nullptr;
    dataBytes = 0;
    if (msg == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(uintptr_t(lParam));
        if (!copy || (copy->cbData && !copy->lpData) || copy->cbData > kMaxFrameBytes) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        wireParam = copy->dwData;
        data = copy->lpData;
        dataBytes = copy->cbData;
    }
    PutU32(head, kMessageBytes + dataBytes);
    PutU32(head + 4, msg);
    PutU64(head + 8, wParam);
    PutU64(head + 16, wireParam);
    return true;
}

// A message posted to a window of this process.
struct PostedMessage final : IWindowWork {
    std::shared_ptr<WindowState> window;
    uint32_t msg;
    WPARAM wParam;
    LPARAM lParam;

    void Run() override {
        // Declared first so that deletion comes last, after the lock is released and the procedure
        // has returned or thrown.
        std::unique_ptr<PostedMessage> self(this);
        IWindowProcedure* procedure;
        {
            std::lock_guard<std::mutex> guard(window->lock);
            if (window->closed)
                return;
            procedure = window->procedure;
        }
        procedure->WindowProc(window->handle, msg, wParam, lParam);
    }
    void Cancel() override { delete this; }
};

} // namespace

uint32_t RegisterWindowMessage(const char16_t* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The results lie between 0xC000 and 0xFFFE. For "a" the hash is 0xE40C292C, the remainder
    // 0x396A and the number 0xF96A. Different names can share a number, as nothing records which
    // are taken.
    return 0xC000 + Fnv1a(NarrowUtf16(name)) % 0x3FFF;
}

uint32_t RegisterClipboardFormat(const char16_t* name) {
    return RegisterWindowMessage(name);
}

HWND CreateMessageWindow(const char16_t* className, IWindowProcedure* procedure,
                         IWindowThread* thread) {
    std::string utf8, path;
    if (!procedure || !thread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!ClassPath(className, utf8, path))
        return nullptr;
    auto window = std::make_shared<WindowState>();
    window->procedure = procedure;
    window->thread = thread;
    window->path = path;
    // This is the calling thread's id, so GetWindowThreadProcessId reports the owner thread only
    // if the window is created on it.
    window->ownerThreadId = uint32_t(gettid());
    window->listenFd = ListenAt(path, window->inode);
    if (window->listenFd < 0) {
        if (GetLastError() == ERROR_ACCESS_DENIED)
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return nullptr;
    }
    window->wakeFd = eventfd(0, EFD_CLOEXEC);
    if (window->wakeFd < 0) {
        SetLastErrorFromErrno();
        UnlinkIfOurs(path, window->inode);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        uint32_t number = g_nextHandle;
        g_nextHandle += 2;
        // The handle is stored before the listener starts, because Run passes it to the procedure
        // and reads it without any later change to expect.
        window->handle = NumberToHandle(number);
        g_windows[number] = {utf8, path, uint32_t(getpid()), window};
    }
    try {
        window->listener = std::thread(Listen, window);
    } catch (const std::system_error&) {
        // The window is already in the table, so the normal teardown removes the entry and the
        // socket file. Its last error is then replaced by the real cause.
        DestroyWindow(window->handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return window->handle;
}

bool DestroyWindow(HWND handle) {
    std::shared_ptr<WindowState> window;
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        auto it = g_windows.find(HandleToNumber(handle));
        if (it == g_windows.end() || !it->second.local) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // Taking the window out of the table first makes a second DestroyWindow for the handle
        // fail, and new lookups no longer find it. The table lock is released before the window's
        // lock is taken.
        window = std::move(it->second.local);
        g_windows.erase(it);
    }
    {
        std::lock_guard<std::mutex> guard(window->lock);
        window->closed = true;
        // Readers see the end of their streams; an answer being written still goes out.
        for (Connection* connection : window->connections)
            shutdown(connection->fd, SHUT_RD);
        window->changed.notify_all();
    }
    uint64_t one = 1;
    if (write(window->wakeFd, &one, sizeof one) < 0) {
        // The listener also ends when the socket closes below.
    }
    // Not joinable when CreateMessageWindow failed to start the thread. Connection threads are not
    // waited for; they hold their own references to the window and end by themselves.
    if (window->listener.joinable())
        window->listener.join();
    UnlinkIfOurs(window->path, window->inode);
    return true;
}

HWND FindWindow(const char16_t* className, const char16_t* /*windowName*/) {
    std::string utf8, path;
    if (!ClassPath(className, utf8, path))
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        for (const auto& [number, entry] : g_windows)
            if (entry.local && entry.className == utf8)
                return NumberToHandle(number);
    }
    // Connecting can take seconds, so the table lock is not held here. The probe sends no frame;
    // the peer's process id is all it is after.
    int fd = ConnectTo(path, kFindTimeoutMs);
    if (fd < 0)
        return nullptr;
    pid_t peer = SameUserPeer(fd);
    close(fd);
    if (peer < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_tableLock);
    // Search and insertion happen under one lock, so two threads finding the same window get one
    // handle. If the class now belongs to another process, the id differs and a new handle is
    // made; the old entry stays and fails the check in ConnectToWindow.
    for (const auto& [number, entry] : g_windows)
        if (!entry.local && entry.className == utf8 && entry.processId == uint32_t(peer))
            return NumberToHandle(number);
    uint32_t number = g_nextHandle;
    g_nextHandle += 2;
    g_windows[number] = {utf8, path, uint32_t(peer), nullptr};
    return NumberToHandle(number);
}

bool IsWindow(HWND handle) {
    WindowEntry entry;
    if (!LookUp(handle, entry))
        return false;
    // DestroyWindow erases the entry, so finding a local one is proof enough. For a foreign window
    // this connects and may block for up to kFindTimeoutMs.
    if (entry.local)
        return true;
    int fd = ConnectToWindow(entry, kFindTimeoutMs);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

uint32_t GetWindowThreadProcessId(HWND handle, uint32_t* processId) {
    WindowEntry entry;
    if (!LookUp(handle, entry)) {
        if (processId)
            *processId = 0;
        return 0;
    }
    if (processId)
        *processId = entry.processId;
    return entry.local ? entry.local->ownerThreadId : 0;
}

bool SendMessageTimeout(HWND handle, uint32_t msg, WPARAM wParam, LPARAM lParam,
                        uint32_t /*flags*/, uint32_t timeoutMs, LRESULT* result) {
    if (result)
        *result = 0;
    WindowEntry entry;
    if (!LookUp(handle, entry))
        return false;
    uint8_t head[kHeadBytes];
    const void* data = nullptr;
    uint32_t dataBytes = 0;
    if (!BuildFrame(msg, wParam, lParam, head, data, dataBytes))
        return false;
    // Going through the socket here would deadlock until the timeout, since the owner thread would
    // wait for an answer only it can produce. The time limit does not apply to the direct call.
    // Other threads of this process use the socket like any foreign sender.
    if (entry.local && entry.local->thread->IsOwnerThread()) {
        // Sent by the owner thread itself: the procedure is called directly, as it would be.
        IWindowProcedure* procedure;
        {
            std::lock_guard<std::mutex> guard(entry.local->lock);
            if (entry.local->closed) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
            procedure = entry.local->procedure;
        }
        LRESULT r = procedure->WindowProc(handle, msg, wParam, lParam);
        if (result)
            *result = r;
        return true;
    }
    // Fixed before connecting, so the time spent there is taken off what writing and reading may
    // use.
    uint64_t deadline = timeoutMs == 0xFFFFFFFF ? 0 : MonotonicMs() + timeoutMs;
    int fd = ConnectToWindow(entry, timeoutMs);
    if (fd < 0)
        return false;
    LRESULT answer = 0;
    bool ok = WriteFrame(fd, head, data, dataBytes, deadline, timeoutMs) &&
              ReadAnswer(fd, answer, deadline, timeoutMs);
    // After a timeout the frame may already have been delivered, so a false result does not prove
    // that the message was not handled.
    close(fd);
    if (!ok)
        return false;
    if (result)
        *result = answer;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// A result of 0 may be the window's answer or a failed send; callers that must tell them apart
// need SendMessageTimeout.
LRESULT SendMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    SendMessageTimeout(window, msg, wParam, lParam, SMTO_NORMAL, 0xFFFFFFFF, &result);
    return result;
}

bool PostMessage(HWND handle, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return false;
    }
    WindowEntry entry;
    if (!LookUp(handle, entry))
        return false;
    if (entry.local) {
        auto* posted = new PostedMessage;
        posted->window = entry.local;
        posted->msg = msg;
        posted->wParam = wParam;
        posted->lParam = lParam;
        if (!entry.local->thread->Post(posted)) {
            delete posted;
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        return true;
    }
    uint8_t head[kHeadBytes];
    const void* data = nullptr;
    uint32_t dataBytes = 0;
    // Cannot fail here, as WM_COPYDATA was refused above; dataBytes stays 0 and only the head is
    // written.
    BuildFrame(msg, wParam, lParam, head, data, dataBytes);
    int fd = ConnectToWindow(entry, kFindTimeoutMs);
    if (fd < 0)
        return false;
    // The window answers into a closed connection, which it ignores.
    bool ok = WriteFrame(fd, head, nullptr, 0, MonotonicMs() + kFindTimeoutMs, kFindTimeoutMs);
    close(fd);
    return ok;
}

bool AllowSetForegroundWindow(uint32_t /*processId*/) {
    return true;
}
