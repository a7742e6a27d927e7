// The completion source's worker: takes the newest query, runs it, idles out after 5 s.
#include "ui/AutoCompleteProvider.h"

#include "base/ThreadName.h"

#include <chrono>

namespace {

// Runs completion queries one at a time on a background worker that starts on demand and ends
// itself when idle. Query stores the newest text under m_lock and wakes or starts the worker;
// ThreadMain takes the text, and RunQuery calls OnQueryBegin, Fetch and OnQueryEnd. m_busy and
// m_queryDone change together under the same lock, which lets Cancel flag a running query and wait
// for its end.
uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CAutoCompleteProvider::CAutoCompleteProvider(IAutoCompleteProviderCallback* callback)
    : m_callback(callback) {}

CAutoCompleteProvider::~CAutoCompleteProvider() {
    Stop();
}

bool CAutoCompleteProvider::Query(const QString& text, uint32_t argument) {
    if (!m_queryDone.IsValid()) {
        m_queryDone.Create(nullptr, true, false);
        m_wake.Create(nullptr, false, false);
    }
    bool running = m_running.load();
    if (running) {
        bool busy;
        {
            CCriticalSectionLock lock(m_lock);
            busy = m_busy;
        }
        // A running query is cancelled and waited out first, as it would otherwise clear m_pending
        // at its end and so wipe the text stored below.
        if (busy) {
            Cancel();
        }
    }
    {
        CCriticalSectionLock lock(m_lock);
        m_current = m_pending = text;
        m_argument = argument;
        m_cancelled = false;
    }
    // The text went in under the lock, so a worker about to idle out either sees it or has already
    // cleared m_running.
    if (m_running.load()) {
        m_wake.Set();
        return true;
    }
    if (m_worker.HasHandle()) {
        m_worker.Wait(INFINITE); // an idle worker on its way out
    }
    // Both flags are set before the start: a leftover m_stop would end the new worker at once, and
    // setting m_running later could overwrite the false of a worker that had already finished.
    m_stop = false;
    m_running = true;
    if (!m_worker.Start(&CAutoCompleteProvider::Entry, this)) {
        m_running = false;
        return false;
    }
    return true;
}

bool CAutoCompleteProvider::Cancel() {
    {
        CCriticalSectionLock lock(m_lock);
        if (!m_busy) {
            return false;
        }
        if (!m_running.load()) {
            m_busy = false;
            return false;
        }
        m_cancelled = true;
    }
    // Waits outside the lock, since RunQuery needs it to report the end.
    m_queryDone.Wait(INFINITE);
    return true;
}

bool CAutoCompleteProvider::Stop() {
    Cancel();
    if (m_worker.HasHandle()) {
        m_stop = true;
        m_wake.Set();
        if (!m_worker.IsCurrentThread()) {
            m_worker.Wait(INFINITE);
            m_worker.Close();
        }
    }
    return true;
}

uint32_t CAutoCompleteProvider::Entry(void* self) {
    return static_cast<CAutoCompleteProvider*>(self)->ThreadMain();
}

uint32_t CAutoCompleteProvider::ThreadMain() {
    SetThreadName(u"autoCompleteProviderThread");
    m_worker.SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
    QString handled;
    while (!m_stop.load()) {
        QString query;
        uint32_t argument = 0;
        bool taken = false;
        {
            CCriticalSectionLock lock(m_lock);
            // Only the text is compared, so one worker does not run the same text twice in a row;
            // handled is local, so a new worker starts afresh.
            if (m_current != handled) {
                query = m_pending.toUpper();
                argument = m_argument;
                taken = true;
            } else if (m_idleSince != 0 && NowMs() - m_idleSince > kIdleLimitMs) {
                // Leave while holding the lock, so a Query that finds no running worker starts
                // a new one.
                m_running = false;
                return 0;
            } else if (m_idleSince == 0) {
                m_idleSince = NowMs();
            }
            if (taken && (!query.isEmpty() || m_current.isEmpty())) {
                handled = m_current;
            } else {
                taken = false;
            }
        }
        if (taken) {
            RunQuery(query, argument);
        }
        if (!m_stop.load()) {
            // The one-second wait also paces the idle check: with the 5000 ms limit, the worker
            // ends roughly 5 to 6 seconds after its last query.
            m_wake.Wait(1000);
        }
    }
    m_running = false;
    return 0;
}

bool CAutoCompleteProvider::RunQuery(const QString& query, uint32_t argument) {
    if (!m_callback || m_cancelled.load()) {
        return false;
    }
    {
        CCriticalSectionLock lock(m_lock);
        m_idleSince = 0;
        m_busy = true;
        m_queryDone.Reset();
    }
    int count = 0;
    if (m_callback->OnQueryBegin(query, argument)) {
        count = Fetch(query, argument);
    }
    {
        CCriticalSectionLock lock(m_lock);
        m_pending.clear();
        m_idleSince = NowMs();
        m_busy = false;
        m_queryDone.Set();
    }
    m_callback->OnQueryEnd(query, count);
    return true;
}

int CAutoCompleteProvider::Fetch(const QString&, uint32_t) {
    return 0;
}
