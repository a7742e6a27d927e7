// A completion source that looks completions up on a worker thread of its own, which ends
// after 5 s without queries and starts again with the next one.
#pragma once

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/PLThread.h"
#include "ui/AutoCompleteInterfaces.h"

#include <atomic>

class CAutoCompleteProvider : public IAutoCompleteProvider {
public:
    explicit CAutoCompleteProvider(IAutoCompleteProviderCallback* callback = nullptr);
    ~CAutoCompleteProvider() override;

    void SetCallback(IAutoCompleteProviderCallback* callback) { m_callback = callback; }

    bool Query(const QString& text, uint32_t argument) override;
    bool Cancel() override;
    bool Stop() override;

    // Whether a worker thread is running (tests watch it end after its idle time).
    bool IsWorkerRunning() const { return m_running.load(); }

    // Milliseconds a worker waits without queries before it ends.
    static constexpr uint32_t kIdleLimitMs = 5000;

protected:
    virtual uint32_t ThreadMain();
    virtual bool RunQuery(const QString& query, uint32_t argument);
    // Looks up completions of query (upper case) and hands each to the callback; returns their
    // count. The base class finds none.
    virtual int Fetch(const QString& query, uint32_t argument);

    IAutoCompleteProviderCallback* Callback() const { return m_callback; }
    bool IsCancelled() const { return m_cancelled.load(); }

private:
    static uint32_t Entry(void* self);

    IAutoCompleteProviderCallback* m_callback = nullptr;
    CCriticalSection m_lock;
    QString m_current, m_pending;
    uint32_t m_argument = 0;
    uint64_t m_idleSince = 0; // ms since boot; 0 = busy or just started
    bool m_busy = false;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    CEvent m_queryDone;
    CEvent m_wake;
    CPLThread m_worker;
};
