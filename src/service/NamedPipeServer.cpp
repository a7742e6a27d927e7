// The blocking named-pipe server.
#include "service/NamedPipeServer.h"

#include "platform/LastError.h"
#include "platform/NamedPipe.h"
#include "platform/SecurityDescriptor.h"

namespace {

// Size of an instance's buffers, each way.
constexpr uint32_t kPipeBufferBytes = 0x100000;
// The first read of a message takes at least this much.
constexpr uint32_t kMinChunk = 1024;

// A descriptor made from its string form, released with LocalFree when the holder goes.
class CSecurityDescriptorHolder {
public:
    CSecurityDescriptorHolder() = default;
    ~CSecurityDescriptorHolder() { Reset(); }
    // A copy would free the same descriptor twice.
    CSecurityDescriptorHolder(const CSecurityDescriptorHolder&) = delete;
    CSecurityDescriptorHolder& operator=(const CSecurityDescriptorHolder&) = delete;

    PSECURITY_DESCRIPTOR Get() const { return m_descriptor; }
    // For the call that makes one; any held before is released.
    PSECURITY_DESCRIPTOR* Put() {
        Reset();
        return &m_descriptor;
    }
    void Reset() {
        if (m_descriptor != nullptr) {
            LocalFree(m_descriptor);
            m_descriptor = nullptr;
        }
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

} // namespace

CNamedPipeServer::CNamedPipeServer(ICallback* callback) : m_callback(callback) {
    if (m_callback)
        m_callback->OnAttach(this);
}

CNamedPipeServer::CNamedPipeServer(ICallback* callback, HANDLE& pipe)
    : m_callback(callback), m_pipe(pipe) {
    // From here the server alone closes the handle. The caller's variable is emptied before
    // OnAttach runs, so a callback never sees two holders.
    pipe = INVALID_HANDLE_VALUE;
    if (m_callback)
        m_callback->OnAttach(this);
}

CNamedPipeServer::~CNamedPipeServer() noexcept(false) {
    // OnDisconnected, if there is an instance, comes before OnDetach, so the callback must outlive
    // the server.
    Disconnect();
    if (m_callback)
        m_callback->OnDetach(this);
    if (m_pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
    }
}

bool CNamedPipeServer::Create(const char16_t* name, const char16_t* sddl) {
    if (m_pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
    }
    // Held so that it is freed however Create ends: a thread ended by Terminate unwinds from
    // the first cancellation point it meets, and creating the instance has several.
    CSecurityDescriptorHolder descriptor;
    // A null or empty sddl skips the conversion. The descriptor then stays null, which gives the
    // pipe the default security.
    if (sddl && *sddl &&
        !ConvertStringSecurityDescriptorToSecurityDescriptor(sddl, SDDL_REVISION_1,
                                                             descriptor.Put(), nullptr)) {
        descriptor.Reset();
        if (m_callback)
            m_callback->OnError(this, kSecurityDescriptorFailed);
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.Get(), false};
    // Message type keeps one write together as one message, while byte read mode lets Read take it
    // in pieces without ERROR_MORE_DATA. Unlimited instances allow a new one while earlier clients
    // are still being served.
    m_pipe = CreateNamedPipe(name, PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                             PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0,
                             &security);
    // Freeing the descriptor may change the last error, so it is kept across the release for
    // OnError and the caller.
    uint32_t error = GetLastError();
    // Nothing reads the descriptor once the instance exists.
    descriptor.Reset();
    SetLastError(error);
    if (m_pipe == INVALID_HANDLE_VALUE) {
        if (m_callback)
            m_callback->OnError(this, kCreateFailed);
        return false;
    }
    if (m_callback)
        m_callback->OnPipeCreated(this);
    return true;
}

bool CNamedPipeServer::Connect() {
    // A client may arrive between Create and this call. ConnectNamedPipe then returns false with
    // ERROR_PIPE_CONNECTED, although the connection is usable.
    if (ConnectNamedPipe(m_pipe) || GetLastError() == ERROR_PIPE_CONNECTED) {
        if (m_callback)
            m_callback->OnConnected(this);
        return true;
    }
    if (m_callback)
        m_callback->OnError(this, kConnectFailed);
    return false;
}

void CNamedPipeServer::Disconnect() {
    if (m_pipe == INVALID_HANDLE_VALUE)
        return;
    // Waits until the client has read what was written to it.
    FlushFileBuffers(m_pipe);
    // Disconnecting discards what the client has not read yet, so it has to follow the flush.
    DisconnectNamedPipe(m_pipe);
    CloseHandle(m_pipe);
    // Cleared before the callback, which may then call Create without the old handle being closed
    // twice.
    m_pipe = INVALID_HANDLE_VALUE;
    if (m_callback)
        m_callback->OnDisconnected(this);
}

uint32_t CNamedPipeServer::Read(CBuffer& buffer) {
    const uint32_t start = buffer.GetLength();
    uint32_t free = buffer.GetCapacity() - start;
    // With less than 1024 bytes free, a 3000-byte message is read as 1024 bytes; the peek then
    // reports 1976 left, and the second round reads exactly those.
    uint32_t chunk = free >= kMinChunk ? free : kMinChunk;
    for (;;) {
        uint32_t length = buffer.GetLength();
        if (!buffer.Reserve(chunk)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        uint32_t got = 0;
        if (!ReadFile(m_pipe, buffer.GetData() + length, chunk, &got)) {
            // Drops the failed piece only. Pieces read before it stay in the buffer although the
            // result is 0.
            buffer.SetLength(length);
            return 0;
        }
        buffer.SetLength(length + got);
        // A short read means the message has ended. A full one may have cut it, so the pipe is
        // asked how much of the message remains.
        if (got < chunk)
            break;
        uint32_t left = 0;
        if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, nullptr, &left) || left == 0)
            break;
        chunk = left;
    }
    return buffer.GetLength() - start;
}

// An empty buffer also gives 0, so the result alone does not tell it from a failure.
uint32_t CNamedPipeServer::Write(const CBuffer& buffer) {
    uint32_t written = 0;
    if (!WriteFile(m_pipe, buffer.GetData(), buffer.GetLength(), &written) ||
        written != buffer.GetLength())
        return 0;
    return written;
}

bool CNamedPipeServer::Run(const char16_t* name, const char16_t* sddl) {
    CBuffer buffer;
    for (;;) {
        // Closes the instance of the client that just left or failed to connect. It does nothing
        // in the first round or after DetachPipe.
        Disconnect();
        if (!Create(name, sddl))
            return false;
        if (!Connect())
            continue;
        for (;;) {
            buffer.Clear();
            // When OnConnected has taken the handle with DetachPipe, this read fails at once, and
            // the loop goes on to create the next instance.
            if (Read(buffer) == 0) {
                if (m_callback)
                    m_callback->OnError(this, kReadFailed);
                break;
            }
            if (m_callback)
                m_callback->OnMessage(this, buffer);
        }
    }
}

// The caller must close the handle. No OnDisconnected follows, since Disconnect and the destructor
// then find no instance.
HANDLE CNamedPipeServer::DetachPipe() {
    HANDLE pipe = m_pipe;
    m_pipe = INVALID_HANDLE_VALUE;
    return pipe;
}
