// The accepting side of the request pipe: the ready event and the pool of request processors.
#include "service/PipeCommnadReceiver.h"

#include "app/AppLog.h"
#include "base/ThreadName.h"
#include "platform/NamedPipe.h"
#include "service/RequestProcessorThread.h"

CPipeCommnadReceiver::CPipeCommnadReceiver(IRequestProcessorCallback* callback)
    : m_callback(callback) {
    m_readyEvent.Create(kClipperPipeReadyEvent, false, false);
}

CPipeCommnadReceiver::~CPipeCommnadReceiver() {
    Shutdown();
}

void CPipeCommnadReceiver::OnPipeCreated(CNamedPipeServer*) {
    if (m_keeper == INVALID_HANDLE_VALUE) {
        // The pipe's name lives as long as one of its instances does. Between handing a client
        // over and creating the next instance the accepting server holds none, and a served
        // client that leaves in that moment would take the name with it, dropping clients
        // already on their way in. This instance, never connected, keeps the name.
        m_keeper = CreateNamedPipe(kClipperPipeName, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 0x100000, 0x100000, 0, nullptr);
    }
    m_readyEvent.Set();
}

void CPipeCommnadReceiver::OnConnected(CNamedPipeServer* server) {
    CRequestProcessorThread* thread = nullptr;
    {
        CCriticalSectionLock hold(m_poolLock);
        for (CRequestProcessorThread* candidate : m_pool) {
            if (candidate->IsIdle()) {
                thread = candidate;
                break;
            }
        }
    }
    if (thread == nullptr) {
        // The pool's reference is taken before the thread exists; AcceptConnection starts it.
        thread = new CRequestProcessorThread(m_callback);
        thread->AddRef();
        CCriticalSectionLock hold(m_poolLock);
        m_pool.push_back(thread);
    }
    thread->AcceptConnection(*server);
}

void CPipeCommnadReceiver::Shutdown() {
    m_readyEvent.Close();
    if (m_keeper != INVALID_HANDLE_VALUE) {
        CloseHandle(m_keeper);
        m_keeper = INVALID_HANDLE_VALUE;
    }
    std::vector<CRequestProcessorThread*> pool;
    {
        CCriticalSectionLock hold(m_poolLock);
        pool.swap(m_pool);
    }
    for (CRequestProcessorThread* thread : pool) {
        thread->Stop();
        thread->Release();
    }
}

std::vector<CRequestProcessorThread*> CPipeCommnadReceiver::GetPool() {
    CCriticalSectionLock hold(m_poolLock);
    return m_pool;
}

namespace {

// Sets the event when the thread's stack unwinds, whichever way it ends.
class CEndedSignal {
public:
    explicit CEndedSignal(CEvent* ended) : m_ended(ended) {}
    ~CEndedSignal() {
        if (m_ended != nullptr) {
            m_ended->Set();
        }
    }
    CEndedSignal(const CEndedSignal&) = delete;
    CEndedSignal& operator=(const CEndedSignal&) = delete;

private:
    CEvent* m_ended;
};

} // namespace

uint32_t PipeServerThreadEntry(void* param) {
    const auto* params = static_cast<const CPipeServerThreadParams*>(param);
    CEndedSignal signal(params->ended);
    SetThreadName(u"PipeServerThread");
    CPipeCommnadReceiver receiver(params->callback);
    {
        CNamedPipeServer server(&receiver);
        if (!server.Run(kClipperPipeName, kClipperPipeSddl)) {
            g_AppLog.Log(u"Failed to run pipe server");
        }
    }
    receiver.Shutdown();
    return 0;
}
