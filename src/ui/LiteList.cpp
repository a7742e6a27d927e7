// Layout, scrolling, painting, mouse, wheel, keys and auto-scroll of the lite list.
#include "ui/LiteList.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

// Shows a scrolling window of equally high rows, whose content the listener paints. Layout works
// out the row area and how many whole rows fit, and painting, scrolling and paging rely on that
// result, so row height, gap and margins must be set before it. Wheel, keys, auto-scroll and
// scroll bar all end in SetTopIndex, which moves the first row, drops the hot row and asks for a
// repaint. A mouse press takes the capture and lets the selection follow the pointer until the
// capture is given up, which also stops the auto-scroll timer.
CLiteList::CLiteList(ILiteListCallback* listener, int id, uint32_t style)
    : m_listener(listener), m_id(id), m_style(style) {
    m_bar.SetListener(this);
}

void CLiteList::SetOwner(CLiteOwnerWidget* owner) {
    m_owner = owner;
    m_bar.SetOwner(owner);
}

void CLiteList::Layout(const QRect& rect) {
    m_rect = rect;
    m_rows = rect.adjusted(m_margins.width(), m_margins.height(), -m_margins.width(),
                           -m_margins.height());
    // The last row needs no gap below it, so one gap is added before dividing. Four rows of 20
    // with gaps of 2 need 86: (86 + 2) / 22 gives 4, while 86 / 22 would give 3.
    m_visible = m_rowHeight > 0 ? (m_rows.height() + m_rowGap) / (m_rowHeight + m_rowGap) : 0;
    if (m_visible > 0 && m_visible < m_count) {
        int thickness = m_bar.Thickness();
        QRect bar =
            LiteRect(RightOf(m_rect) - thickness, m_rows.top(), RightOf(m_rect), BottomOf(m_rows));
        // setRight takes the last column inside the rectangle, hence the extra 1. The 6 is the
        // free space between rows and bar, which ScrollBarWidth counts too.
        m_rows.setRight(bar.left() - 6 - 1);
        m_bar.SetHidden(false);
        m_bar.SetRect(bar);
        m_bar.SetPage(m_visible, m_count);
        // The highest top row still shows a full page: 10 rows with 4 visible allow 0 to 6.
        m_bar.SetRange(0, m_count - m_visible);
        m_bar.SetPosition(m_top);
    } else {
        m_bar.SetHidden(true);
    }
}

void CLiteList::SetCount(int count) {
    // An equal count keeps the scroll position and selection, so a caller whose rows changed but
    // not their number calls Redraw itself.
    if (count == m_count) {
        return;
    }
    m_count = count;
    m_top = 0;
    // Set directly and not through the setters, so the listener hears nothing about these resets.
    m_hot = m_pressed = m_selected = -1;
    Layout(m_rect);
    Redraw();
}

// Accepts any existing row as top; keeping the last page full is left to the callers. Pass false
// for moveBar when the bar itself caused the change.
void CLiteList::SetTopIndex(int index, bool moveBar) {
    if (index >= m_count || index == m_top || index < 0) {
        return;
    }
    m_top = index;
    if (moveBar) {
        m_bar.SetPosition(index);
    }
    // Another row now lies under the pointer, so the old hot row no longer holds. The next mouse
    // move finds the new one.
    SetHotRow(-1);
    Redraw();
}

void CLiteList::ScrollBy(int rows) {
    if (m_count < m_visible || rows == 0) {
        return;
    }
    int top = m_top + rows;
    // Each direction is limited at its own end. With 10 rows, 4 visible and top 5, moving by 4
    // gives min(9, 6), so the top becomes 6.
    if (rows < 0) {
        top = std::max(top, 0);
    } else {
        top = std::min(top, m_count - m_visible);
    }
    SetTopIndex(top, true);
}

// Scrolls by the least that brings the row in. With top 0 and 4 visible, row 6 scrolls by 6 - 0 -
// 4 + 1 = 3, which shows rows 3 to 6.
void CLiteList::EnsureVisible(int row) {
    if (row < m_top) {
        ScrollBy(row - m_top);
    } else if (row >= m_top + m_visible) {
        ScrollBy(row - m_top - m_visible + 1);
    }
}

void CLiteList::SetHotRow(int row) {
    if (row == m_hot || row >= m_count) {
        return;
    }
    // Stored before the listener is called, so that HotRow already gives the new row inside the
    // callback. -1 passes the test above and means no row.
    m_hot = row;
    if (m_listener) {
        m_listener->OnRowHot(this, row);
    }
    Redraw();
}

void CLiteList::SetSelectedRow(int row) {
    if (row == m_selected || row >= m_count) {
        return;
    }
    m_selected = row;
    if (m_listener) {
        m_listener->OnRowSelected(this, row);
    }
    Redraw();
}

QRect CLiteList::RowRect(int row) const {
    if (row < 0 || row >= m_count || m_rowHeight <= 0) {
        return QRect();
    }
    // A row scrolled out above the top gets a rectangle above the row area, so a valid result need
    // not be visible.
    int top = m_rows.top() + (row - m_top) * (m_rowHeight + m_rowGap);
    return QRect(m_rows.left(), top, m_rows.width(), m_rowHeight);
}

int CLiteList::RowAt(const QPoint& p) const {
    if (!m_rows.contains(p) || m_rowHeight <= 0) {
        return -1;
    }
    // The gap below a row counts as part of it: with height 20 and gap 2, offset 21 is still the
    // first row shown and 22 is the next.
    int row = (p.y() - m_rows.top()) / (m_rowHeight + m_rowGap) + m_top;
    return row < m_count ? row : -1;
}

void CLiteList::Redraw() {
    if (m_owner && m_owner->isVisible()) {
        m_owner->update(m_rect);
    }
}

void CLiteList::Paint(QPainter& dc) {
    if (m_rect.isEmpty() || m_count <= 0 || m_rowHeight <= 0) {
        return;
    }
    if (!m_marksLoaded) {
        // Set before loading, so that a failed load is not tried again at every paint.
        m_marksLoaded = true;
        m_selectedMark.Load(u"SelRect_Normal.png", 3, 2);
        m_hotMark.Load(u"SelRect_Hover.png", 3, 2);
    }
    for (int row = m_top; row < m_count; ++row) {
        QRect r = RowRect(row);
        // Stops at the first row that does not fit whole, so no row is drawn cut off.
        if (BottomOf(r) > BottomOf(m_rows)) {
            break;
        }
        // The mark reaches 2 beyond the row at the left, right and bottom. It is drawn before
        // DrawRow so that the content lies on top.
        QRect mark = LiteRect(r.left() - 2, r.top(), RightOf(r) + 2, BottomOf(r) + 2);
        if (row == m_selected) {
            m_selectedMark.Draw(dc, mark);
        } else if (row == m_hot) {
            m_hotMark.Draw(dc, mark);
        }
        if (m_listener) {
            m_listener->DrawRow(this, dc, row, r);
        }
    }
    if (!m_bar.IsHidden()) {
        m_bar.Paint(dc);
    }
}

bool CLiteList::HandleMessage(const CLiteMessage& m) {
    using namespace lite;
    switch (m.message) {
    case WM_KEYDOWN:
        return HandleKey(m);
    case WM_TIMER: {
        // A late tick of the list's own timer is swallowed once the press is over, while other
        // timers are left to the caller.
        if (m.timerId != kLiteListAutoScrollTimer || !m_pressing) {
            return m.timerId == kLiteListAutoScrollTimer;
        }
        int direction = 0, distance = 0;
        if (m.point.y() < m_rows.top()) {
            direction = -1;
            distance = m_rows.top() - m.point.y();
        } else if (m.point.y() >= BottomOf(m_rows)) {
            direction = 1;
            distance = m.point.y() - BottomOf(m_rows);
        }
        if (direction != 0 && m_owner) {
            // The timer is set again at each tick outside the rows, so its interval follows the
            // pointer: from 250 at the edge towards 10 at ten row heights away.
            m_owner->SetLiteTimer(kLiteListAutoScrollTimer,
                                  LiteMap(distance, 0, 10 * m_rowHeight, 250, 10));
            ScrollBy(direction);
        }
        return true;
    }
    case WM_MOUSEWHEEL: {
        if (!m_rect.contains(m.point)) {
            return false;
        }
        // A turn in the other direction discards the partial notch left from the old one.
        if ((m_wheel < 0) != (m.wheelDelta < 0)) {
            m_wheel = 0;
        }
        m_wheel += m.wheelDelta;
        // Small deltas add up until a whole notch is reached. One and a half notches scroll once
        // and leave half for the next message, in either direction.
        int notches = m_wheel / WHEEL_DELTA;
        m_wheel -= notches * WHEEL_DELTA;
        // A positive delta moves towards the first row, hence the minus. Long lists move faster:
        // 500 rows give 10 per notch, fewer than 100 give 1.
        ScrollBy(-notches * std::max(1, m_count / 50));
        return true;
    }
    default:
        if (HandleMouse(m)) {
            return true;
        }
        return !m_bar.IsHidden() && m_bar.HandleMessage(m);
    }
}

bool CLiteList::HandleMouse(const CLiteMessage& m) {
    using namespace lite;
    switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
        // While the mouse is captured, a second button pressed during a drag must not start
        // another press.
        if (CLiteOwnerWidget::GetCapture() || !m_rows.contains(m.point)) {
            return false;
        }
        int row = RowAt(m.point);
        if (row < 0) {
            return false;
        }
        int result = LITE_GO_ON;
        if (m_listener) {
            m_listener->OnRowDown(this, row, m, result);
        }
        // The listener can stop the press: consumed ends it without selecting the row, and not
        // handled also lets the caller offer the message elsewhere.
        if (result == LITE_CONSUMED) {
            return true;
        }
        if (result == LITE_NOT_HANDLED) {
            return false;
        }
        m_pressMessage = m.message;
        m_pressPoint = m.point;
        m_pressed = row;
        SetSelectedRow(row);
        if (m_owner) {
            m_owner->SetCapture();
        }
        m_pressing = true;
        return true;
    }
    case WM_MOUSEMOVE:
        if (m_rows.contains(m.point)) {
            int row = RowAt(m.point);
            if (m_pressing) {
                // Below the last row RowAt gives -1, so dragging there clears the selection.
                SetSelectedRow(row);
            }
            SetHotRow(row);
        } else {
            SetHotRow(-1);
            if (m_pressing) {
                SetSelectedRow(-1);
                // Started just when it is not running, since otherwise each move outside would
                // reset the interval chosen by the timer branch. The 0 asks for a first tick
                // without delay.
                if (m_owner && !m_owner->IsLiteTimerActive(kLiteListAutoScrollTimer)) {
                    m_owner->SetLiteTimer(kLiteListAutoScrollTimer, 0);
                }
            }
        }
        // Moves are reported as unhandled so that the scroll bar gets to see them as well.
        return false;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (!m_pressing) {
            return false;
        }
        int row = RowAt(m.point);
        uint32_t pressMessage = m_pressMessage;
        if (row >= 0 && m_listener) {
            // The row under the release is reported, even if the press began on another. The
            // message passed is that of the press, which tells the listener which button it was
            // and whether it was a double click.
            m_listener->OnRowClick(this, row, pressMessage, m.point);
        }
        // With the capture held, m_pressing stays set until the WM_CAPTURECHANGED branch clears it
        // with the rest of the press state.
        if (m_owner && m_owner->HasCapture()) {
            CLiteOwnerWidget::ReleaseCapture();
        } else {
            m_pressing = false;
        }
        return true;
    }
    case WM_CAPTURECHANGED:
        if (!m_pressing) {
            return false;
        }
        m_pressing = false;
        m_pressMessage = 0;
        m_pressPoint = QPoint();
        m_pressed = -1;
        if (m_owner) {
            m_owner->KillLiteTimer(kLiteListAutoScrollTimer);
        }
        Redraw();
        return true;
    case WM_MOUSELEAVE:
        SetHotRow(-1);
        return false;
    default:
        return false;
    }
}

void CLiteList::SelectByKey(int row) {
    SetSelectedRow(row);
    // Uses m_selected instead of row, because the setter may refuse the row or the listener may
    // change the selection during its callback.
    EnsureVisible(m_selected);
}

bool CLiteList::HandleKey(const CLiteMessage& m) {
    int last = m_count - 1;
    switch (m.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a selection the key stays unhandled and is free for other uses.
        if (m_selected < 0) {
            return false;
        }
        if (m_listener) {
            m_listener->OnRowClick(this, m_selected, lite::WM_KEYDOWN, m.point);
        }
        return true;
    case Qt::Key_Up:
        // With Ctrl the view scrolls and the selection stays where it is.
        if (m.ctrl) {
            if (!AllFit()) {
                ScrollBy(-1);
            }
        } else if (m_selected < 0) {
            SelectByKey(last);
        } else if (m_selected > 0) {
            SelectByKey(m_selected - 1);
        }
        return true;
    case Qt::Key_Down:
        if (m.ctrl) {
            if (!AllFit()) {
                ScrollBy(1);
            }
        } else if (m_selected < 0) {
            SelectByKey(m_count > 0 ? 0 : -1);
        } else if (m_selected < last) {
            SelectByKey(m_selected + 1);
        }
        return true;
    case Qt::Key_PageUp:
        if (m_selected < 0) {
            ScrollBy(-m_visible);
        } else if (m_selected != FirstVisibleRow()) {
            SelectByKey(FirstVisibleRow());
        } else {
            // The first press goes to the top visible row, the next a page further. With 4
            // visible, top 6 and row 8 selected, the selection goes to 6 and then to 2.
            SelectByKey(std::max(0, m_selected - m_visible));
        }
        return true;
    case Qt::Key_PageDown:
        if (m_selected < 0) {
            ScrollBy(m_visible);
        } else if (m_selected != LastVisibleRow()) {
            SelectByKey(LastVisibleRow());
        } else {
            // With 20 rows, 4 visible and top 0, a selection on row 1 goes to 3 and then to 7,
            // which makes row 4 the top.
            SelectByKey(std::min(last, m_selected + m_visible));
        }
        return true;
    case Qt::Key_Home:
        if (m.ctrl) {
            if (!AllFit()) {
                SetTopIndex(0, true);
            }
        } else if (m_count > 0) {
            SelectByKey(0);
        }
        return true;
    case Qt::Key_End:
        if (m.ctrl) {
            if (!AllFit()) {
                SetTopIndex(m_count - m_visible, true);
            }
        } else if (m_count > 0) {
            SelectByKey(last);
        }
        return true;
    default:
        return false;
    }
}

void CLiteList::OnScrollBarDown(CLiteScrollBar*, int part, const CLiteMessage&, int& result) {
    if (part == LSB_ABOVE) {
        ScrollBy(-m_visible);
    } else if (part == LSB_BELOW) {
        ScrollBy(m_visible);
    }
    result = LITE_GO_ON;
}

void CLiteList::OnScrollBarTrack(CLiteScrollBar*, int position) {
    // The bar already stands at this position, so it is not moved again in the middle of the drag.
    SetTopIndex(position, false);
}

void CLiteList::OnScrollBarTrackEnd(CLiteScrollBar* bar, int) {
    // Brings the bar back in line with the row really at the top, since SetTopIndex ignores
    // positions out of range.
    bar->SetPosition(m_top);
}
