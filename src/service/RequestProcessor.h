// CRequestProcessor: the state one request processor serves a client with: its session with
// the main application, the connection it was handed and the buffer that holds a request and
// then its response.
#pragma once

#include "base/Buffer.h"
#include "base/CriticalSection.h"
#include "bridge/AppSession.h"
#include "service/NamedPipeServer.h"

class IRequestProcessorCallback;

class CRequestProcessor : public IPipeServerCallbackHandler {
public:
    explicit CRequestProcessor(IRequestProcessorCallback* callback) : m_callback(callback) {}
    ~CRequestProcessor() override;

    // Under the lock: closes the connection held when handle is another one, then keeps handle.
    virtual void SetConnection(HANDLE handle);

    // Replaces the request in the buffer with its response.
    void ProcessRequest();
    // Serves the connection held until the client goes away; the connection is taken over and
    // closed at the end.
    void ServeConnection();

    CBuffer& GetBuffer() { return m_buffer; }
    CAppSession& GetSession() { return m_appSession; }

protected:
    IRequestProcessorCallback* m_callback;
    CAppSession m_appSession;
    CCriticalSection m_lock;
    HANDLE m_connection = INVALID_HANDLE_VALUE;
    CBuffer m_buffer;
};
