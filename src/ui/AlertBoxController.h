// The process-wide keeper of the notification boxes on screen: creates them, stacks each new
// one above the others, and closes boxes on request.
#pragma once

#include "base/CriticalSection.h"
#include "base/SingletonT.h"
#include "ui/AlertBox.h"

#include <deque>

class CAlertBoxController : public CSingletonT<CAlertBoxController>, public IAlertBoxCallback {
public:
    ~CAlertBoxController() override = default;

    // Starts a box with this text ("title\nbody"); the caller holds no reference. Null when
    // nothing can be shown (no display: the text is logged instead) or the thread fails.
    CAlertBox* Show(void* ownerWindow, const QString& text, std::vector<uint32_t> noteIds,
                    const QString& targetId, int timeoutMs, IAlertBoxClickCallback* click);
    // Closes a listed box at once and waits for its thread; a box no longer listed is left
    // alone.
    void Close(CAlertBox* box);

    void OnAlertBoxCreate(CAlertBox* box) override;
    bool OnAlertBoxDestroy(CAlertBox* box) override;

    // Whether the box is on screen (listed).
    bool IsListed(CAlertBox* box);
    size_t ListedCount();

    // Without a display, boxes are logged and not shown.
    void SetHeadless(bool headless) { m_headless = headless; }
    // The clock of fades and time-outs (default: a monotonic clock); GUI thread, before Show.
    void SetClock(AlertClock clock);
    const AlertClock& Clock() const { return m_clock; }

private:
    friend class CSingletonT<CAlertBoxController>;
    CAlertBoxController();

    CCriticalSection m_lock;
    std::deque<CAlertBox*> m_boxes;
    bool m_headless = false;
    AlertClock m_clock;
};
