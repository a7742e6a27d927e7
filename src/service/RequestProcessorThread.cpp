// The pooled request processor thread: wake-ups, the idle end and the restart.
#include "service/RequestProcessorThread.h"

#include "base/RefHolder.h"
#include "base/ThreadName.h"
#include "bridge/AppTypes.h"

CRequestProcessorThread::CRequestProcessorThread(IRequestProcessorCallback* callback)
    : CRequestProcessor(callback) {}

CRequestProcessorThread::~CRequestProcessorThread() = default;

bool CRequestProcessorThread::Start() {
    CCriticalSectionLock hold(m_lock);
    m_stopFlag = false;
    if (m_running) {
        m_wakeEvent.Set();
        return true;
    }
    // A thread that has decided to end may still be on its way out; it touches nothing of
    // ours after it cleared m_running except its reference, so waiting for it is short.
    if (HasHandle()) {
        Wait(INFINITE);
    }
    m_running = CThread::Start(ThreadEntry, this);
    return m_running;
}

void CRequestProcessorThread::Stop() {
    m_stopFlag = true;
    m_wakeEvent.Set();
}

bool CRequestProcessorThread::HasConnection() {
    CCriticalSectionLock hold(m_lock);
    return m_connection != INVALID_HANDLE_VALUE;
}

bool CRequestProcessorThread::IsIdle() {
    CCriticalSectionLock hold(m_lock);
    return m_connection == INVALID_HANDLE_VALUE && !m_busy;
}

void CRequestProcessorThread::AcceptConnection(CNamedPipeServer& server) {
    SetConnection(server.DetachPipe());
    Start();
}

uint32_t CRequestProcessorThread::ThreadEntry(void* param) {
    static_cast<CRequestProcessorThread*>(param)->Run();
    return 0;
}

void CRequestProcessorThread::Run() {
    CRefHolder<CRequestProcessorThread> keep(this);
    SetThreadName(u"RequestProcessorThread");
    // The apartment stays entered for the thread's life, so the session's application object
    // stays usable from one request to the next; each request's own entry is a nested one.
    HRESULT hr = EnterApartment();
    while (!m_stopFlag) {
        bool serve;
        {
            CCriticalSectionLock hold(m_lock);
            serve = m_connection != INVALID_HANDLE_VALUE;
            m_busy = serve;
        }
        if (serve) {
            ServeConnection();
            CCriticalSectionLock hold(m_lock);
            m_busy = false;
            continue;
        }
        if (!m_wakeEvent.Wait(m_idleMilliseconds)) {
            // The end is decided under the lock, so a connection handed over meanwhile is
            // either seen here or starts a new thread.
            CCriticalSectionLock hold(m_lock);
            if (m_connection == INVALID_HANDLE_VALUE) {
                m_running = false;
                break;
            }
        }
    }
    {
        CCriticalSectionLock hold(m_lock);
        m_running = false;
    }
    m_appSession.Detach();
    if (SUCCEEDED(hr)) {
        LeaveApartment();
    }
}
