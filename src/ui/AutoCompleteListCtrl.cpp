// The drop-down's entries, size, painting and timers.
#include "ui/AutoCompleteListCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

// Shows the completions found so far in a pop-up that leaves the focus in the edit. AddEntry and
// ClearEntries may run on the look-up's thread: they change m_entries under m_lock, and everything
// that touches the window is posted to its own thread as a timer or a recount. HandleLiteMessage
// acts on those timers, measuring, placing and showing the list or hiding it, and passes other
// messages to m_list. Rows selected or clicked go back to the callback as chosen entries.
CAutoCompleteListCtrl::CAutoCompleteListCtrl(IAutoCompleteListCallback* callback)
    // A tool-tip window is never activated, so the focus stays in the edit.
    : CLiteOwnerWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus),
      m_callback(callback) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("PLAutoCompleteListCtrl"));
    m_normal = QApplication::font();
    m_bold = m_normal;
    m_bold.setBold(true);
    m_italic = m_normal;
    m_italic.setItalic(true);
    m_list.SetListener(this);
    m_list.SetOwner(this);
    m_list.SetMargins(3, 3);
    m_list.SetRowGap(2);
    m_list.SetRowHeight(QFontMetrics(m_normal).height());
    if (m_callback) {
        m_callback->OnListCreated(this);
    }
    // Installed on the application, the filter sees the events of all its widgets, which
    // eventFilter needs to notice clicks outside the list.
    qApp->installEventFilter(this);
}

CAutoCompleteListCtrl::~CAutoCompleteListCtrl() {
    qApp->removeEventFilter(this);
    if (m_callback) {
        m_callback->OnListDestroyed(this);
    }
}

void CAutoCompleteListCtrl::AddEntry(CAutoCompleteEntry* entry) {
    {
        CCriticalSectionLock lock(m_lock);
        m_entries.emplace_back(entry);
    }
    RequestRecount();
    RequestTimer(kShowTimer, true);
    // An entry has arrived, so a hide still pending from an earlier look-up must not close the
    // list.
    RequestTimer(kHideTimer, false);
}

void CAutoCompleteListCtrl::ClearEntries() {
    CCriticalSectionLock lock(m_lock);
    m_entries.clear();
}

int CAutoCompleteListCtrl::EntryCount() const {
    CCriticalSectionLock lock(m_lock);
    return int(m_entries.size());
}

// Returns a counted reference, so the entry outlives a ClearEntries on the other thread while it
// is drawn or chosen. An index out of range gives an empty reference, which callers must check:
// the row count lags behind the entries.
CAutoCompleteEntryRef CAutoCompleteListCtrl::EntryAt(int index) const {
    CCriticalSectionLock lock(m_lock);
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)]
                                                       : CAutoCompleteEntryRef();
}

void CAutoCompleteListCtrl::RequestTimer(int id, bool start) {
    PostToWidget(this, [this, id, start] {
        if (start) {
            SetLiteTimer(id, 0);
        } else {
            KillLiteTimer(id);
        }
    });
}

void CAutoCompleteListCtrl::RequestRecount() {
    // The count is read when the posted call runs, not when it is requested, so a late call still
    // sets the current number.
    PostToWidget(this, [this] { m_list.SetCount(EntryCount()); });
}

void CAutoCompleteListCtrl::SetImageList(const CSkinImage& strip, int cellWidth) {
    m_images = strip;
    m_imageWidth = cellWidth;
}

// Works out the window size from the widest entry and up to kMaxRows rows. It also sets the row
// height in m_list, so it has to run before the rows are laid out.
QSize CAutoCompleteListCtrl::MeasureSize() {
    CCriticalSectionLock lock(m_lock);
    QFontMetrics normal(m_normal), bold(m_bold), italic(m_italic);
    int width = 0, rowHeight = 0;
    for (const auto& entry : m_entries) {
        const QFontMetrics& main = entry->boldText ? bold : normal;
        int w = main.horizontalAdvance(entry->text);
        rowHeight = std::max(rowHeight, main.height());
        if (!entry->secondary.isEmpty()) {
            const QFontMetrics& second = entry->italicSecondary ? italic : normal;
            w += 4 + second.horizontalAdvance(entry->secondary);
            rowHeight = std::max(rowHeight, second.height());
        }
        width = std::max(width, w + entry->displayOffset);
    }
    // Zero here means there are no entries to measure.
    if (rowHeight == 0) {
        rowHeight = normal.height();
    }
    if (!m_images.IsNull()) {
        width += m_imageWidth + 2;
        rowHeight = std::max(rowHeight, m_images.Height());
    }
    m_list.SetRowHeight(rowHeight);
    width += 2 * 3;
    int rows = std::min(int(m_entries.size()), kMaxRows);
    if (int(m_entries.size()) > kMaxRows) {
        width += m_list.ScrollBarWidth();
    }
    // Each row has a gap of 2 below it except the last; the list's margins and the window's inset
    // add 6 each. Three rows of 16 give 3 * 18 - 2 + 6 + 6 = 64.
    int height = rows * (rowHeight + 2) - 2 + 2 * 3 + 2 * 3;
    return QSize(width + 2 * 3, height);
}

void CAutoCompleteListCtrl::HideList() {
    KillLiteTimer(kHideTimer);
    if (isVisible()) {
        hide();
        // Told only when a visible list goes away, because the edit takes the focus on this call
        // and must not do so for a list already hidden.
        if (m_callback) {
            m_callback->OnListHidden(this);
        }
    }
}

bool CAutoCompleteListCtrl::HandleLiteMessage(const CLiteMessage& m) {
    if (m.message == lite::WM_TIMER) {
        switch (m.timerId) {
        case kShowTimer: {
            // Each timer is stopped as it is handled, so it acts once per request.
            KillLiteTimer(kShowTimer);
            // The entries may have been cleared since the timer was requested.
            if (EntryCount() == 0) {
                HideList();
                return true;
            }
            QSize size = MeasureSize();
            QRect r(QPoint(0, 0), size);
            if (m_callback) {
                // The callback gets a rectangle of the right size at the origin and moves it to
                // its place on the screen.
                m_callback->PlaceList(this, r);
            }
            r.translate(-1, 0);
            setGeometry(r);
            m_list.Layout(rect().adjusted(3, 3, -3, -3));
            m_list.SetCount(EntryCount());
            if (!isVisible()) {
                show();
                raise();
            }
            update();
            return true;
        }
        case kRecountTimer:
            KillLiteTimer(kRecountTimer);
            if (EntryCount() > 0) {
                m_list.SetCount(EntryCount());
            }
            return true;
        case kCloseTimer:
            KillLiteTimer(kCloseTimer);
            // Posted so that the window closes after this message has been dealt with, not in the
            // middle of it.
            PostToWidget(this, [this] { close(); });
            return true;
        case kHideTimer:
            HideList();
            return true;
        default:
            break;
        }
    }
    return m_list.HandleMessage(m);
}

void CAutoCompleteListCtrl::resizeEvent(QResizeEvent* event) {
    m_list.Layout(rect().adjusted(3, 3, -3, -3));
    CLiteOwnerWidget::resizeEvent(event);
}

void CAutoCompleteListCtrl::PaintLite(QPainter& painter, const QRect&) {
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0x7F, 0x7F, 0x7F));
    // drawRect's outline reaches one pixel past the rectangle on the right and at the bottom,
    // hence the smaller one.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    m_list.Paint(painter);
}

void CAutoCompleteListCtrl::DrawRow(CLiteList*, QPainter& dc, int row, const QRect& rect) {
    CAutoCompleteEntryRef entry = EntryAt(row);
    if (!entry.get()) {
        return;
    }
    int x = rect.left() + entry->displayOffset;
    if (entry->image >= 0 && !m_images.IsNull() && m_imageWidth > 0) {
        int y = rect.top() + (rect.height() - m_images.Height()) / 2;
        // The strip holds its cells side by side: image 2 with cells 16 wide is cut from x = 32.
        DrawAlphaImage(dc, x, y, m_imageWidth, m_images.Height(), m_images,
                       entry->image * m_imageWidth, 0, m_imageWidth, m_images.Height());
        x += m_imageWidth + 2;
    }
    dc.save();
    dc.setFont(entry->boldText ? m_bold : m_normal);
    dc.setPen(Qt::black);
    QRect text = LiteRect(x, rect.top(), RightOf(rect), BottomOf(rect));
    dc.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, entry->text);
    if (!entry->secondary.isEmpty()) {
        // Measured while the main text's font is still set; the gap of 4 is the one MeasureSize
        // allows for.
        int after = x + QFontMetrics(dc.font()).horizontalAdvance(entry->text) + 4;
        dc.setFont(entry->italicSecondary ? m_italic : m_normal);
        dc.setPen(QColor(0x99, 0x99, 0x99));
        QRect second = LiteRect(after, rect.top(), RightOf(rect), BottomOf(rect));
        dc.drawText(second,
                    (entry->rightAlignSecondary ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignVCenter | Qt::TextSingleLine,
                    entry->secondary);
    }
    dc.restore();
}

void CAutoCompleteListCtrl::OnRowSelected(CLiteList*, int row) {
    CAutoCompleteEntryRef entry = EntryAt(row);
    if (entry.get() && m_callback) {
        // Not final: the edit completes inline and the list stays open for the next arrow key.
        m_callback->OnEntryChosen(this, entry.get(), false);
    }
}

void CAutoCompleteListCtrl::OnRowClick(CLiteList*, int row, uint32_t, const QPoint&) {
    CAutoCompleteEntryRef entry = EntryAt(row);
    if (HasCapture()) {
        // The mouse is let go before the callback, which may hide this window.
        ReleaseCapture();
    }
    if (entry.get() && m_callback) {
        m_callback->OnEntryChosen(this, entry.get(), true);
    }
}

bool CAutoCompleteListCtrl::eventFilter(QObject* watched, QEvent* event) {
    // A click anywhere else in the program closes the drop-down; the click itself goes on.
    if (isVisible() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick ||
         event->type() == QEvent::NonClientAreaMouseButtonPress) &&
        watched->isWidgetType() && watched != this) {
        auto* widget = static_cast<QWidget*>(watched);
        // Widgets inside the drop-down have it as their window, so clicks on them do not close it.
        if (widget->window() != this) {
            // Hiding is posted, not done here, so the click is delivered first.
            RequestTimer(kHideTimer, true);
        }
    }
    return false;
}
