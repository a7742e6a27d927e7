// Named pipes on Unix stream sockets.
#include "platform/NamedPipe.h"

#include "platform/LastError.h"
#include "platform/SessionSocket.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace pl::detail;

// The listening socket shared by every server instance of one pipe in this process. The
// last instance to go closes it and removes the socket file, as a pipe name disappears with
// its last instance.
struct Listener {
    std::string path;
    int fd = -1;
    // Comes from ListenAt and goes to UnlinkIfOurs together with the path when the listener is
    // destroyed.
    ino_t inode = 0;
    ~Listener() {
        close(fd);
        UnlinkIfOurs(path, inode);
    }
};

// Guards the table and every drop of a listener reference, so a listener is closed before the
// next instance of its pipe looks for it. Never destroyed: pipe threads may outlive main.
std::mutex& g_listenersLock = *new std::mutex;
// Keyed by socket path. The references are weak, so the table does not keep a listener alive; the
// server instances do.
std::map<std::string, std::weak_ptr<Listener>>& g_listeners =
    *new std::map<std::string, std::weak_ptr<Listener>>;

// Bytes read from the socket ahead of the caller, so a small message costs one read.
constexpr uint32_t kReadAhead = 4096;

// One end of a pipe. A server instance shares a Listener and gains and loses connections over its
// life; a client has no Listener and starts out connected. Reads go through a small buffer that
// can hold the rest of one frame and the start of the next, so m_inMessage and m_left track where
// the current message ends.
class PipeObject : public HandleObject {
public:
    PipeObject(std::shared_ptr<Listener> listener, int conn, bool messageRead)
        : m_listener(std::move(listener)), m_conn(conn), m_messageRead(messageRead) {}
    ~PipeObject() override {
        CloseConnection();
        // The explicit reset drops the reference while the lock is held. Left to the member's own
        // destructor, it would go after the guard had released the lock.
        std::lock_guard<std::mutex> guard(g_listenersLock);
        m_listener.reset();
    }

    bool IsServer() const { return m_listener != nullptr; }

    bool Connect() {
        if (!IsServer()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        // An instance serves one client at a time. A connection ended by a failed read has already
        // set m_conn to -1, so Connect can follow it without a Disconnect.
        if (m_conn >= 0) {
            SetLastError(ERROR_PIPE_CONNECTED);
            return false;
        }
        int fd = AcceptSameUser(m_listener->fd);
        if (fd < 0)
            return false;
        m_conn = fd;
        return true;
    }

    bool Disconnect() {
        if (!IsServer()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        // Also clears m_broken, so a read before the next Connect reports ERROR_PIPE_LISTENING and
        // no longer ERROR_BROKEN_PIPE.
        CloseConnection();
        return true;
    }

    bool Flush() {
        if (!CheckConnected())
            return false;
        // The send queue drains as the peer reads, and empties at once when the peer closes.
        for (int wait = 1;; wait = wait < 20 ? wait * 2 : 20) {
            int queued = 0;
            if (ioctl(m_conn, SIOCOUTQ, &queued) != 0) {
                SetLastErrorFromErrno();
                return false;
            }
            if (queued == 0)
                return true;
            // With no events requested, poll acts as a sleep that a hang-up or error cuts short.
            // The waits are 1, 2, 4, 8, 16 and 32 ms, then 20 ms each.
            pollfd p{m_conn, 0, 0};
            poll(&p, 1, wait);
        }
    }

    bool Read(void* buffer, uint32_t size, uint32_t* read) {
        if (read)
            *read = 0;
        if (!CheckConnected())
            return false;
        // The byte count is read once per message; later reads of the same message go on with
        // m_left. A read of size 0 still blocks here until the count has come.
        if (!m_inMessage) {
            int rc = FillAtLeast(4);
            if (rc <= 0)
                return Broken();
            uint32_t count = GetU32(m_ahead.get() + m_aheadPos);
            m_aheadPos += 4;
            if (count > kMaxFrameBytes) {
                // A peer may not make us hold more than the limit: the connection ends here.
                Broken();
                // Set after Broken, which would otherwise leave its own code as the last error.
                SetLastError(ERROR_INVALID_DATA);
                return false;
            }
            m_left = count;
            m_inMessage = true;
        }
        // Never crosses a message end, even if the next frame is already buffered. A 10-byte
        // message read with size 4 gives 4, 4 and 2 bytes; in message read mode the first two
        // calls return false with ERROR_MORE_DATA, in byte mode all three succeed.
        uint32_t take = size < m_left ? size : m_left;
        auto* out = static_cast<uint8_t*>(buffer);
        uint32_t have = m_aheadLen - m_aheadPos;
        uint32_t first = take < have ? take : have;
        if (first > 0)
            memcpy(out, m_ahead.get() + m_aheadPos, first);
        m_aheadPos += first;
        uint32_t rest = take - first;
        // A large remainder goes straight into the caller's buffer, a smaller one through the
        // read-ahead, where it is sure to fit. If 4092 bytes of a message are buffered, a full
        // read of 10000 leaves 5908 to read directly, while one of 6000 leaves 1908 to go through
        // the buffer.
        if (rest >= kReadAhead) {
            if (ReadExact(m_conn, out + first, rest) <= 0)
                return Broken();
        } else if (rest > 0) {
            if (FillAtLeast(rest) <= 0)
                return Broken();
            memcpy(out + first, m_ahead.get() + m_aheadPos, rest);
            m_aheadPos += rest;
        }
        m_left -= take;
        // An empty message also ends here: its read succeeds with 0 bytes.
        if (m_left == 0)
            m_inMessage = false;
        if (read)
            *read = take;
        if (m_left > 0 && m_messageRead) {
            SetLastError(ERROR_MORE_DATA);
            return false;
        }
        return true;
    }

    bool Write(const void* data, uint32_t size, uint32_t* written) {
        if (written)
            *written = 0;
        if (!CheckConnected())
            return false;
        // The same limit as in Read, where a larger count would end the peer's connection.
        if (size > kMaxFrameBytes) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        uint8_t head[4];
        PutU32(head, size);
        // The count and the data go to one WriteAll call. With size 0 the frame is just the count,
        // which the reader sees as an empty message. A failure does not close the connection here,
        // unlike one in Read.
        if (!WriteAll(m_conn, head, 4, data, size)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED)
                SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        if (written)
            *written = size;
        return true;
    }

    bool Peek(void* buffer, uint32_t size, uint32_t* read, uint32_t* total, uint32_t* left) {
        if (!CheckConnected())
            return false;
        bool closed = TakeWaiting();
        uint32_t have = m_aheadLen - m_aheadPos;
        // A closed peer is not reported while buffered bytes or an unfinished message remain, so
        // the caller can still read what came before the close.
        if (closed && have == 0 && !m_inMessage) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        uint32_t copied = 0;
        // Outside a message the buffered bytes begin with a frame's count, not with data, so
        // nothing is copied. The position does not move, and the next Read returns the same bytes.
        if (m_inMessage && buffer) {
            copied = size < have ? size : have;
            copied = copied < m_left ? copied : m_left;
            if (copied > 0)
                memcpy(buffer, m_ahead.get() + m_aheadPos, copied);
        }
        // Adds what the full read-ahead had no room for. The total is of raw stream bytes, counts
        // included: a waiting 10-byte message that no Read has begun gives a total of 14, with
        // *read and *left 0.
        int pending = 0;
        ioctl(m_conn, FIONREAD, &pending);
        if (read)
            *read = copied;
        if (total)
            *total = have + uint32_t(pending > 0 ? pending : 0);
        if (left)
            *left = m_inMessage ? m_left : 0;
        return true;
    }

private:
    bool CheckConnected() {
        if (m_conn >= 0)
            return true;
        // m_broken comes first, so a server whose client was lost during a read reports the broken
        // pipe until Disconnect or a new Connect.
        SetLastError(m_broken ? ERROR_BROKEN_PIPE
                              : IsServer() ? ERROR_PIPE_LISTENING : ERROR_INVALID_HANDLE);
        return false;
    }

    // Ends the connection after a failed or refused read.
    bool Broken() {
        // Saved first so that the cause set by the failed read survives the closing.
        uint32_t code = GetLastError();
        CloseConnection();
        // Must follow CloseConnection, which clears the flag.
        m_broken = true;
        SetLastError(code == ERROR_SUCCESS ? ERROR_BROKEN_PIPE : code);
        return false;
    }

    void CloseConnection() {
        if (m_conn >= 0) {
            // shutdown ends the connection for the peer even if another descriptor still refers to
            // the same socket.
            shutdown(m_conn, SHUT_RDWR);
            close(m_conn);
        }
        m_conn = -1;
        m_inMessage = false;
        m_broken = false;
        m_left = 0;
        // Drops unread bytes, so the next client's stream starts with an empty buffer. The buffer
        // itself is kept for reuse.
        m_aheadPos = m_aheadLen = 0;
    }

    // Makes the buffer on first use and moves unread bytes to its front, so the space behind them
    // can be filled. With position 4 and length 10, six bytes move and the length becomes 6. The
    // ranges may overlap, hence memmove.
    void Compact() {
        if (!m_ahead)
            m_ahead = std::make_unique<uint8_t[]>(kReadAhead);
        if (m_aheadPos > 0) {
            memmove(m_ahead.get(), m_ahead.get() + m_aheadPos, m_aheadLen - m_aheadPos);
            m_aheadLen -= m_aheadPos;
            m_aheadPos = 0;
        }
    }

    // Reads until at least n (at most kReadAhead) bytes are ahead: 1, 0 when the peer closed
    // before anything came, -1 on failure.
    int FillAtLeast(uint32_t n) {
        Compact();
        // Tells an end between frames (0) from one that cuts a frame short (-1); bytes left over
        // from before this call count too.
        bool any = m_aheadLen > 0;
        while (m_aheadLen < n) {
            // Asks for all the free space and not just n, so the data after a count, or further
            // small messages, come with the same call.
            ssize_t got = read(m_conn, m_ahead.get() + m_aheadLen, kReadAhead - m_aheadLen);
            if (got > 0) {
                m_aheadLen += uint32_t(got);
                any = true;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // A reset by the peer is reported like a normal close. Broken later keeps the code set
            // here.
            if (got < 0 && errno != ECONNRESET)
                SetLastErrorFromErrno();
            else
                SetLastError(ERROR_BROKEN_PIPE);
            return any || got < 0 ? -1 : 0;
        }
        return 1;
    }

    // Moves what has arrived into the read-ahead without blocking; true when the peer has
    // closed.
    bool TakeWaiting() {
        Compact();
        bool closed = false;
        while (m_aheadLen < kReadAhead) {
            // MSG_DONTWAIT applies to this one call; the socket stays blocking for Read.
            ssize_t got = recv(m_conn, m_ahead.get() + m_aheadLen, kReadAhead - m_aheadLen,
                               MSG_DONTWAIT);
            if (got > 0) {
                m_aheadLen += uint32_t(got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // No data yet is the one failure that means the peer is still there; other errors
            // count as closed. If the loop stops because the buffer is full, closed stays false
            // and a later peek finds the end.
            closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        return closed;
    }

    std::shared_ptr<Listener> m_listener;
    // -1 while there is no connection.
    int m_conn;
    bool m_messageRead;
    bool m_inMessage = false;
    bool m_broken = false;
    // Data bytes of the current message not yet handed to the caller, whether buffered or still to
    // come.
    uint32_t m_left = 0;
    std::unique_ptr<uint8_t[]> m_ahead;
    // Unread bytes lie from m_aheadPos up to m_aheadLen, which never exceeds kReadAhead.
    uint32_t m_aheadPos = 0;
    uint32_t m_aheadLen = 0;
};

PipeObject* Pipe(HANDLE handle) {
    // INVALID_HANDLE_VALUE is a marker and not an object, so it must be caught before the cast.
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Turns away handles of other kinds, such as a mutex.
    auto* pipe = dynamic_cast<PipeObject*>(handle);
    if (!pipe)
        SetLastError(ERROR_INVALID_HANDLE);
    return pipe;
}

// The socket path of "\\.\pipe\NAME"; false (ERROR_INVALID_NAME) for another form.
bool PipePath(const char16_t* name, std::string& path) {
    static constexpr char16_t kPrefix[] = u"\\\\.\\pipe\\";
    // sizeof counts the terminator, so one is taken off, which leaves 9 characters.
    constexpr size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
    std::u16string text = name ? name : u"";
    bool prefixed = text.size() > kPrefixLength;
    for (size_t i = 0; prefixed && i < kPrefixLength; ++i) {
        char16_t c = text[i];
        // The prefix is compared without regard to ASCII case, but the pipe name keeps its own:
        // "\\.\PIPE\Foo" gives "Foo".
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        prefixed = c == kPrefix[i];
    }
    std::u16string pipe = prefixed ? text.substr(kPrefixLength) : std::u16string();
    if (pipe.empty() || pipe == u"." || pipe == u".." || pipe.size() > 100 ||
        pipe.find_first_of(u"/\\") != std::u16string::npos ||
        pipe.find(u'\0') != std::u16string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return SessionSocketPath(NarrowUtf16(pipe), path);
}

} // namespace

HANDLE CreateNamedPipe(const char16_t* name, uint32_t openMode, uint32_t pipeMode,
                       uint32_t /*maxInstances*/, uint32_t /*outBufferSize*/,
                       uint32_t /*inBufferSize*/, uint32_t /*defaultTimeout*/,
                       const SECURITY_ATTRIBUTES* /*security*/) {
    if (pipeMode & PIPE_NOWAIT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    if (!PipePath(name, path))
        return INVALID_HANDLE_VALUE;
    // Held to the end, so two threads creating the same pipe cannot both find no listener and try
    // to bind it.
    std::lock_guard<std::mutex> guard(g_listenersLock);
    // Declared after the guard and so destroyed before it: a reference dropped on an early return
    // goes while the lock is held.
    std::shared_ptr<Listener> listener;
    auto it = g_listeners.find(path);
    if (it != g_listeners.end())
        listener = it->second.lock();
    if (listener && (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!listener) {
        ino_t inode = 0;
        int fd = ListenAt(path, inode);
        if (fd < 0)
            return INVALID_HANDLE_VALUE;
        listener = std::make_shared<Listener>();
        listener->path = path;
        listener->fd = fd;
        listener->inode = inode;
        g_listeners[path] = listener;
    }
    // Expired entries of other pipes go when they are next looked at.
    std::erase_if(g_listeners, [](const auto& entry) { return entry.second.expired(); });
    SetLastError(ERROR_SUCCESS);
    // Starts without a connection; ConnectNamedPipe supplies one.
    return new PipeObject(std::move(listener), -1, (pipeMode & PIPE_READMODE_MESSAGE) != 0);
}

bool ConnectNamedPipe(HANDLE pipe) {
    PipeObject* p = Pipe(pipe);
    return p && p->Connect();
}

bool DisconnectNamedPipe(HANDLE pipe) {
    PipeObject* p = Pipe(pipe);
    return p && p->Disconnect();
}

bool FlushFileBuffers(HANDLE pipe) {
    PipeObject* p = Pipe(pipe);
    return p && p->Flush();
}

bool ReadFile(HANDLE pipe, void* buffer, uint32_t size, uint32_t* read) {
    PipeObject* p = Pipe(pipe);
    if (!p) {
        // Zeroed for a bad handle too, so the caller never sees a stale count.
        if (read)
            *read = 0;
        return false;
    }
    return p->Read(buffer, size, read);
}

bool WriteFile(HANDLE pipe, const void* data, uint32_t size, uint32_t* written) {
    PipeObject* p = Pipe(pipe);
    if (!p) {
        if (written)
            *written = 0;
        return false;
    }
    return p->Write(data, size, written);
}

bool PeekNamedPipe(HANDLE pipe, void* buffer, uint32_t size, uint32_t* read,
                   uint32_t* totalAvailable, uint32_t* leftThisMessage) {
    PipeObject* p = Pipe(pipe);
    return p && p->Peek(buffer, size, read, totalAvailable, leftThisMessage);
}

HANDLE OpenNamedPipe(const char16_t* name, uint32_t timeoutMs) {
    std::string path;
    if (!PipePath(name, path))
        return INVALID_HANDLE_VALUE;
    int fd = ConnectTo(path, timeoutMs);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // The server's user is checked before the handle exists, so nothing can be written to another
    // user's process.
    if (SameUserPeer(fd) < 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    // The null listener is what marks this end as a client.
    return new PipeObject(nullptr, fd, true);
}
