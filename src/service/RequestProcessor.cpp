// A request processor's connection handling.
#include "service/RequestProcessor.h"

#include "service/RequestDispatcher.h"

CRequestProcessor::~CRequestProcessor() {
    SetConnection(INVALID_HANDLE_VALUE);
}

void CRequestProcessor::SetConnection(HANDLE handle) {
    CCriticalSectionLock hold(m_lock);
    if (handle != m_connection) {
        if (m_connection != INVALID_HANDLE_VALUE) {
            CloseHandle(m_connection);
        }
        m_connection = handle;
    }
}

void CRequestProcessor::ProcessRequest() {
    CRequestDispatcher(m_appSession, m_callback).Process(m_buffer);
}

void CRequestProcessor::ServeConnection() {
    HANDLE handle;
    {
        CCriticalSectionLock hold(m_lock);
        handle = m_connection;
        m_connection = INVALID_HANDLE_VALUE;
    }
    CNamedPipeServer server(this, handle);
    while (true) {
        m_buffer.Clear();
        if (server.Read(m_buffer) == 0) {
            break;
        }
        ProcessRequest();
        // A response not written whole is not retried: the next read then ends the connection.
        server.Write(m_buffer);
    }
    m_buffer.Free();
}
