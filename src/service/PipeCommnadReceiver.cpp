// The accepting side of the request pipe: the ready event and the pool of request processors.
#include "service/PipeCommnadReceiver.h"

#include "app/AppLog.h"
#include "base/ThreadName.h"
#include "service/RequestProcessorThread.h"

CPipeCommnadReceiver::CPipeCommnadReceiver(IRequestProcessorCallback* callback)
    : m_callback(callback) {
    m_readyEvent.Create(kClipperPipeReadyEvent, false, false);
}

CPipeCommnadReceiver::~CPipeCommnadReceiver() {
    Shutdown();
}

void CPipeCommnadReceiver::OnPipeCreated(CNamedPipeServer*) {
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
        thread = new CRequestProcessorThread(m_callback);
        thread->AddRef();
        CCriticalSectionLock hold(m_poolLock);
        m_pool.push_back(thread);
    }
    thread->AcceptConnection(*server);
}

void CPipeCommnadReceiver::Shutdown() {
    m_readyEvent.Close();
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

uint32_t PipeServerThreadEntry(void* param) {
    SetThreadName(u"PipeServerThread");
    CPipeCommnadReceiver receiver(static_cast<IRequestProcessorCallback*>(param));
    {
        CNamedPipeServer server(&receiver);
        if (!server.Run(kClipperPipeName, kClipperPipeSddl)) {
            g_AppLog.Log(u"Failed to run pipe server");
        }
    }
    receiver.Shutdown();
    return 0;
}
