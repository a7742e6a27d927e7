// Creating, stacking, listing and closing notification boxes.
#include "ui/AlertBoxController.h"

#include "app/AppLog.h"
#include "ui/GuiThread.h"

#include <QElapsedTimer>

#include <climits>

namespace {

// Puts notification boxes on screen and keeps the list of those showing. Show starts a box with
// one reference held for its thread; the box reports back through OnAlertBoxCreate, which places
// and lists it with a second reference, and through OnAlertBoxDestroy, which unlists it and gives
// that one back. m_lock guards the list.
constexpr int kSizingFrame = 4;

int64_t MonotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

AlertClock AlertBoxClock() {
    return CAlertBoxController::GetInstance()->Clock();
}

CAlertBoxController::CAlertBoxController() : m_clock(&MonotonicMs) {}

void CAlertBoxController::SetClock(AlertClock clock) {
    m_clock = clock ? std::move(clock) : AlertClock(&MonotonicMs);
}

CAlertBox* CAlertBoxController::Show(void* ownerWindow, const QString& text,
                                     std::vector<uint32_t> noteIds, const QString& targetId,
                                     int timeoutMs, IAlertBoxClickCallback* click) {
    if (m_headless) {
        std::u16string shown = text.toStdU16String();
        g_AppLog.Log(u"Notification (no display): %s", shown.c_str());
        return nullptr;
    }
    auto* box =
        new CAlertBox(ownerWindow, text, std::move(noteIds), targetId, timeoutMs, click, this);
    // The reference of the box's thread, taken for it before it runs and given back when it ends.
    box->AddRef();
    if (!box->Start()) {
        // No thread will run to give its reference back, so it is returned here.
        box->Release();
        return nullptr;
    }
    return box;
}

void CAlertBoxController::Close(CAlertBox* box) {
    if (!box) {
        return;
    }
    {
        CCriticalSectionLock lock(m_lock);
        // The pointer is only compared until it is found; a listed box is kept alive by the list's
        // reference. The lock ends with this block because OnAlertBoxDestroy takes it too.
        if (std::find(m_boxes.begin(), m_boxes.end(), box) == m_boxes.end()) {
            return;
        }
        // The listed reference keeps the box until its window is gone.
        box->AddRef();
    }
    RunOnGuiThread([box] { box->DestroyWindow(); });
    box->WaitForThread();
    box->Release();
}

void CAlertBoxController::OnAlertBoxCreate(CAlertBox* box) {
    CCriticalSectionLock lock(m_lock);
    box->AddRef();
    CAlertBoxWindow* window = box->Window();
    if (window && !m_boxes.empty()) {
        int left = INT_MAX, top = INT_MAX;
        for (CAlertBox* other : m_boxes) {
            if (CAlertBoxWindow* w = other->Window()) {
                left = std::min(left, w->frameGeometry().left());
                top = std::min(top, w->frameGeometry().top());
            }
        }
        if (left != INT_MAX) {
            QRect own = window->geometry();
            // Two pixels above the highest box and no further right than the leftmost: with top
            // 800 and a height of 100 the new box goes to 800 - 100 - 2 = 698.
            window->move(std::min(left, own.left()), top - own.height() - kSizingFrame / 2);
        }
    }
    // Listed only after placing, so that the box is not measured against itself.
    m_boxes.push_back(box);
}

bool CAlertBoxController::OnAlertBoxDestroy(CAlertBox* box) {
    bool found = false;
    {
        CCriticalSectionLock lock(m_lock);
        auto it = std::find(m_boxes.begin(), m_boxes.end(), box);
        if (it != m_boxes.end()) {
            m_boxes.erase(it);
            found = true;
        }
    }
    if (found) {
        // This may be the last reference and delete the box, so it is given back outside the lock.
        box->Release();
    }
    return found;
}

bool CAlertBoxController::IsListed(CAlertBox* box) {
    CCriticalSectionLock lock(m_lock);
    return std::find(m_boxes.begin(), m_boxes.end(), box) != m_boxes.end();
}

size_t CAlertBoxController::ListedCount() {
    CCriticalSectionLock lock(m_lock);
    return m_boxes.size();
}
