// Helpers of the user-interface tests: waiting while events are handled, a tag source, beeps.
#pragma once

#include "ui/AutoCompleteTagProvider.h"
#include "ui/IdleRunner.h"
#include "ui/UiBeep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <functional>
#include <mutex>

// Handles events and idle-time calls until done() holds or the time is up (generous: the
// machine may be loaded).
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        CIdleRunner::RunPending();
        QThread::msleep(5);
    }
    CIdleRunner::RunPending();
    return true;
}

// Tags matched by case-insensitive prefix, as the note store's tag search does.
class CListTagFinder : public ITagFinder {
public:
    explicit CListTagFinder(std::vector<Tag> tags) : m_tags(std::move(tags)) {}
    bool FindTags(const std::u16string& pattern, uint32_t limit, std::vector<Tag>& out) override {
        std::lock_guard<std::mutex> lock(m_lock);
        QString prefix = QString::fromStdU16String(pattern);
        for (const Tag& tag : m_tags) {
            if (QString::fromStdU16String(tag.name).startsWith(prefix, Qt::CaseInsensitive)) {
                out.push_back(tag);
                if (limit && out.size() >= limit) {
                    break;
                }
            }
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::vector<Tag> m_tags;
};

// Counts the beeps while alive.
class CBeepCounter {
public:
    CBeepCounter() {
        SetUiBeepHandler([this] { ++count; });
    }
    ~CBeepCounter() { SetUiBeepHandler({}); }
    int count = 0;
};

// Shows a top-level widget and makes it the active window, so focus changes are delivered.
inline void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    WaitFor([&] { return window.isActiveWindow(); }, 3000);
}
