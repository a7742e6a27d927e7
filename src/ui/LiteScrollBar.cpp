// Thumb layout, dragging and painting of the lite scroll bar.
#include "ui/LiteScrollBar.h"

#include <algorithm>

// Lays out, paints and drags the thumb of a vertical scroll bar drawn inside an owner widget.
// LiteMap does the scaling both ways: LayoutThumb turns page and position into thumb pixels, and
// TrackPosition turns a mouse point back into a position. The setters for size, range, position
// and visibility lay the thumb out again and ask for a repaint. During a drag only the thumb
// rectangle moves and the listener is told the position; m_position itself changes only through
// SetPosition or SetRange.
int LiteMap(double v, double a, double b, double c, double d) {
    if (a == b) {
        return int(d);
    }
    double r = c + (v - a) * (d - c) / (b - a);
    double lo = std::min(c, d), hi = std::max(c, d);
    return int(std::clamp(r, lo, hi));
}

void CLiteScrollBar::LoadImages() {
    if (!m_imagesLoaded) {
        // Set before loading, so images that fail to load are not tried again.
        m_imagesLoaded = true;
        m_track.Load(u"LiteScrollbar_Bkgr.png", 3, 3);
        m_thumbImage.Load(u"LiteScrollbar_Thumb.png", 3, 3);
    }
}

int CLiteScrollBar::Thickness() {
    LoadImages();
    return m_track.IsNull() ? 0 : m_track.Image().Width();
}

void CLiteScrollBar::Repaint() {
    if (m_owner && !m_hidden) {
        m_owner->update(m_rect);
    }
}

void CLiteScrollBar::SetRect(const QRect& rect) {
    m_rect = rect;
    LayoutThumb();
    Repaint();
}

void CLiteScrollBar::SetHidden(bool hidden) {
    if (m_hidden != hidden) {
        m_hidden = hidden;
        // Repaint does nothing while hidden, so update is called directly to have the area of a
        // bar just hidden drawn again.
        if (m_owner) {
            m_owner->update(m_rect);
        }
        LayoutThumb();
    }
}

void CLiteScrollBar::SetPage(int page, int total) {
    m_total = std::max(total, 0);
    m_page = std::clamp(page, 0, m_total);
    LayoutThumb();
    Repaint();
}

bool CLiteScrollBar::SetRange(int minimum, int maximum) {
    if (maximum < minimum) {
        return false;
    }
    m_minimum = minimum;
    m_maximum = maximum;
    // The early return above keeps minimum at or below maximum, which std::clamp requires here and
    // in SetPosition.
    m_position = std::clamp(m_position, m_minimum, m_maximum);
    LayoutThumb();
    Repaint();
    return true;
}

void CLiteScrollBar::SetPosition(int position) {
    m_position = std::clamp(position, m_minimum, m_maximum);
    LayoutThumb();
    Repaint();
}

void CLiteScrollBar::LayoutThumb() {
    if (m_rect.isEmpty() || m_hidden) {
        m_thumb = QRect();
        return;
    }
    int thickness = Thickness();
    int length = m_rect.height();
    // A page of 50 in a total of 200 on a 300-pixel bar gives 50 * 300 / 200 = 75 pixels. The
    // minimum of four thicknesses is itself cut to the bar's length, so the thumb never outgrows
    // the bar and the clamp limits used while dragging stay in order.
    int thumb = LiteMap(m_page, 0, m_total, 0, length);
    if (m_page == 0 || thumb < 4 * thickness) {
        thumb = std::min(4 * thickness, length);
    }
    // With that 75-pixel thumb, a bar from 0 to 300 and a range of 0 to 150, position 30 lands at
    // 30 * 225 / 150 = 45. An empty range puts the thumb at the bottom end.
    int top = LiteMap(m_position, m_minimum, m_maximum, m_rect.top(), BottomOf(m_rect) - thumb);
    m_thumb = QRect(m_rect.left(), top, m_rect.width(), thumb);
}

int CLiteScrollBar::PartAt(const QPoint& p) const {
    if (!m_rect.contains(p)) {
        return LSB_NONE;
    }
    if (m_thumb.contains(p)) {
        return LSB_THUMB;
    }
    return p.y() < m_thumb.top() ? LSB_ABOVE : LSB_BELOW;
}

int CLiteScrollBar::TrackPosition(const QPoint& point) const {
    // Taking off the grab offset gives the thumb's top. In the same example, a thumb grabbed 15
    // pixels below its top and dragged to y 75 has its top at 60, which maps to 60 * 150 / 225 =
    // 40.
    int y = point.y() - m_grab.y();
    return LiteMap(y, m_rect.top(), BottomOf(m_rect) - m_thumb.height(), m_minimum, m_maximum);
}

void CLiteScrollBar::Paint(QPainter& dc) {
    if (m_hidden || m_rect.isEmpty()) {
        return;
    }
    if (m_hot || m_dragging) {
        m_track.Draw(dc, m_rect);
    }
    if (!m_thumb.isEmpty()) {
        m_thumbImage.Draw(dc, m_thumb);
    }
}

bool CLiteScrollBar::HandleMessage(const CLiteMessage& m) {
    using namespace lite;
    if (m_hidden) {
        return false;
    }
    switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
        if (CLiteOwnerWidget::GetCapture() || !m_rect.contains(m.point)) {
            return false;
        }
        // The listener decides: 1 ends the press as handled, 2 as not handled, and any other value
        // starts a drag, even from outside the thumb.
        int result = 0;
        if (m_listener) {
            m_listener->OnScrollBarDown(this, PartAt(m.point), m, result);
        }
        if (result == 1) {
            return true;
        }
        if (result == 2) {
            return false;
        }
        m_dragging = true;
        m_grab = m.point - m_thumb.topLeft();
        if (m_owner) {
            m_owner->SetCapture();
        }
        m_pressing = true;
        Repaint();
        return true;
    }
    case WM_MOUSEMOVE: {
        bool hot = m_rect.contains(m.point), thumbHot = m_thumb.contains(m.point);
        if (hot != m_hot || thumbHot != m_thumbHot) {
            m_hot = hot;
            m_thumbHot = thumbHot;
            Repaint();
        }
        if (m_dragging) {
            int top = std::clamp(m.point.y() - m_grab.y(), m_rect.top(),
                                 BottomOf(m_rect) - m_thumb.height());
            m_thumb.moveTop(top);
            Repaint();
            if (m_listener) {
                m_listener->OnScrollBarTrack(this, TrackPosition(m.point));
            }
        }
        return false;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (!m_pressing) {
            return false;
        }
        if (m_dragging) {
            m_dragging = false;
            int position = TrackPosition(m.point);
            if (m_listener) {
                m_listener->OnScrollBarTrackEnd(this, position);
            }
            // This puts the thumb back where m_position says, so a listener that wants to keep the
            // dragged place has to call SetPosition by the end of OnScrollBarTrackEnd.
            LayoutThumb();
            Repaint();
        }
        if (m_owner && m_owner->HasCapture()) {
            CLiteOwnerWidget::ReleaseCapture();
        }
        m_pressing = false;
        return true;
    }
    case WM_MOUSELEAVE:
        if (m_hot || m_thumbHot) {
            m_hot = m_thumbHot = false;
            Repaint();
        }
        return false;
    case WM_CAPTURECHANGED:
        if (!m_pressing) {
            return false;
        }
        // Losing capture in mid-drag ends the drag without OnScrollBarTrackEnd, and the thumb
        // stays where it was dragged until the next layout.
        m_pressing = m_dragging = false;
        Repaint();
        return true;
    default:
        return false;
    }
}
