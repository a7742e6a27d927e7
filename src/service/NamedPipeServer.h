// A blocking named-pipe server that reports everything it does to a callback: the accept loop
// of the request pipe, and the connection object of a request processor that took over one
// connected instance.
#pragma once

#include "base/Buffer.h"
#include "platform/Handle.h"

#include <cstdint>

class CNamedPipeServer {
public:
    // Codes passed to OnError.
    enum ErrorCode : int32_t {
        kCreateFailed = 0,
        kConnectFailed = 1,
        kReadFailed = 2,
        kSecurityDescriptorFailed = 3,
    };

    // Told of every step; each operation receives the server that calls it.
    class ICallback {
    public:
        virtual ~ICallback() = default;
        virtual void OnAttach(CNamedPipeServer* server) = 0;
        virtual void OnDetach(CNamedPipeServer* server) = 0;
        virtual void OnPipeCreated(CNamedPipeServer* server) = 0;
        virtual void OnDisconnected(CNamedPipeServer* server) = 0;
        virtual void OnError(CNamedPipeServer* server, int32_t code) = 0;
        virtual void OnConnected(CNamedPipeServer* server) = 0;
        virtual void OnMessage(CNamedPipeServer* server, CBuffer& buffer) = 0;
    };

    // callback may be null (no notifications); it is not owned. Calls OnAttach.
    explicit CNamedPipeServer(ICallback* callback);
    // Takes over a connected instance: pipe moves in and the holder is left with
    // INVALID_HANDLE_VALUE. Calls OnAttach.
    CNamedPipeServer(ICallback* callback, HANDLE& pipe);
    // Disconnect, then OnDetach. A thread ended by CThread::Terminate unwinds through here, so
    // the flush inside may be where a pending termination takes effect.
    ~CNamedPipeServer() noexcept(false);
    CNamedPipeServer(const CNamedPipeServer&) = delete;
    CNamedPipeServer& operator=(const CNamedPipeServer&) = delete;

    // Creates a new instance of the pipe (closing any held without notice). A non-empty sddl
    // that does not parse gives OnError(kSecurityDescriptorFailed) and the instance is created
    // anyway. True after OnPipeCreated; false after OnError(kCreateFailed).
    bool Create(const char16_t* name, const char16_t* sddl);
    // Waits, blocking, for a client. True after OnConnected (also when one was already
    // connected); false after OnError(kConnectFailed).
    bool Connect();
    // Flushes, disconnects and closes the instance, then OnDisconnected; nothing without one.
    void Disconnect();
    // Appends one message to buffer; the bytes appended, 0 on failure or for an empty message.
    uint32_t Read(CBuffer& buffer);
    // Writes the buffer as one message; its length when all of it was written, else 0.
    uint32_t Write(const CBuffer& buffer);
    // The accept loop: create, connect, then read messages into OnMessage until a read fails,
    // and again. Returns false only when an instance cannot be created.
    bool Run(const char16_t* name, const char16_t* sddl);
    // Hands the instance over: returns it and holds none afterwards.
    HANDLE DetachPipe();

    HANDLE GetPipe() const { return m_pipe; }
    bool HasPipe() const { return m_pipe != INVALID_HANDLE_VALUE; }

private:
    ICallback* m_callback;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

// A callback that does nothing; the program's callbacks derive from it and override what they
// need.
class IPipeServerCallbackHandler : public CNamedPipeServer::ICallback {
public:
    void OnAttach(CNamedPipeServer*) override {}
    void OnDetach(CNamedPipeServer*) override {}
    void OnPipeCreated(CNamedPipeServer*) override {}
    void OnDisconnected(CNamedPipeServer*) override {}
    void OnError(CNamedPipeServer*, int32_t) override {}
    void OnConnected(CNamedPipeServer*) override {}
    void OnMessage(CNamedPipeServer*, CBuffer&) override {}
};
