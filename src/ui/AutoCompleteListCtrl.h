// The auto-complete drop-down: a top-level window that never takes the focus, showing the
// completions in a lite list. Entries arrive from the completion source's thread; all window
// work is handed to the window's own thread.
#pragma once

#include "base/CriticalSection.h"
#include "ui/AutoCompleteEntry.h"
#include "ui/AutoCompleteInterfaces.h"
#include "ui/LiteList.h"

#include <QFont>

#include <vector>

class CAutoCompleteListCtrl : public CLiteOwnerWidget, public ILiteListCallbackHandler {
public:
    // Window timers: show, recount, close, hide.
    enum : int { kShowTimer = 1, kRecountTimer = 2, kCloseTimer = 3, kHideTimer = 4 };
    static constexpr int kMaxRows = 10;

    explicit CAutoCompleteListCtrl(IAutoCompleteListCallback* callback);
    ~CAutoCompleteListCtrl() override;

    // Any thread.
    void AddEntry(CAutoCompleteEntry* entry);
    void ClearEntries();
    int EntryCount() const;
    CAutoCompleteEntryRef EntryAt(int index) const;
    // Asks the window's thread to start or stop one of its timers (any thread).
    void RequestTimer(int id, bool start);
    // Hands the entry count to the lite list on the window's thread (any thread).
    void RequestRecount();

    // The edit is going: the list tells it nothing more.
    void DetachCallback() { m_callback = nullptr; }
    void SetImageList(const CSkinImage& strip, int cellWidth);
    // Computes the drop-down's size for the entries (window thread).
    QSize MeasureSize();
    // Hides the window and tells the edit (timer 4's work).
    void HideList();
    CLiteList& List() { return m_list; }

    bool HandleLiteMessage(const CLiteMessage& message) override;
    void PaintLite(QPainter& painter, const QRect& dirty) override;

    void DrawRow(CLiteList* list, QPainter& dc, int row, const QRect& rect) override;
    void OnRowSelected(CLiteList* list, int row) override;
    void OnRowClick(CLiteList* list, int row, uint32_t message, const QPoint& point) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IAutoCompleteListCallback* m_callback;
    mutable CCriticalSection m_lock;
    std::vector<CAutoCompleteEntryRef> m_entries;
    CSkinImage m_images;
    int m_imageWidth = 0;
    CLiteList m_list;
    QFont m_normal, m_italic, m_bold;
};
