// CPipeCommnadReceiver: the callback of the accepting pipe server. It announces every new pipe
// instance through the ready event and hands every connected client to a pooled request
// processor thread; it never reads from the pipe itself.
#pragma once

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "platform/Handle.h"
#include "service/NamedPipeServer.h"

#include <vector>

class CRequestProcessorThread;
class IRequestProcessorCallback;

inline constexpr const char16_t* kClipperPipeName = u"\\\\.\\pipe\\plclipper_pipe0";
// Lets sandboxed, low-integrity clients open the pipe for writing.
inline constexpr const char16_t* kClipperPipeSddl = u"S:(ML;;NW;;;LW)";
inline constexpr const char16_t* kClipperPipeReadyEvent = u"PLCLIPPER_PIPE0_READY";

class CPipeCommnadReceiver : public IPipeServerCallbackHandler {
public:
    explicit CPipeCommnadReceiver(IRequestProcessorCallback* callback);
    ~CPipeCommnadReceiver() override;

    void OnPipeCreated(CNamedPipeServer* server) override;
    void OnConnected(CNamedPipeServer* server) override;
    // Closes the ready event, stops every pool thread and lets the pool go.
    void Shutdown();

    // The pool, in the order its threads were made (for tests).
    std::vector<CRequestProcessorThread*> GetPool();

private:
    IRequestProcessorCallback* m_callback;
    CCriticalSection m_poolLock;
    std::vector<CRequestProcessorThread*> m_pool; // one reference each
    CEvent m_readyEvent;
    HANDLE m_keeper = INVALID_HANDLE_VALUE;
};

// What the pipe server thread is started with: the callback for its request processors, and
// an event it sets as the very last thing it does, also when it is terminated, so that the
// one who ended it can see it gone (may be null).
struct CPipeServerThreadParams {
    IRequestProcessorCallback* callback = nullptr;
    CEvent* ended = nullptr;
};

// The pipe server thread: serves the well-known pipe until an instance cannot be created.
// param is a CPipeServerThreadParams.
uint32_t PipeServerThreadEntry(void* param);
