// The skinned push button: size, paint and mouse handling.
#include "ui/LiteButton.h"

#include <QFontMetrics>
#include <QPainter>

// Implements a push button that is not a window itself: it draws into a rectangle of its owner
// widget and reacts to mouse messages given to HandleMessage. Text, font, image and margin changes
// go through Remeasure, which refreshes the cached text size that layout and painting rely on. A
// press takes the owner's capture and sets m_tracking; moving updates the hot and pushed states,
// and releasing the left button over the pushed button posts the command. A listener, if set,
// hears of state changes and takes over the drawing, for which the default here repeats the
// button's own four steps.
void ILiteButtonCallbackListener::DrawButton(CLiteButton* button, QPainter& dc,
                                             const QRect& textRect, const QColor& colour) {
    button->DrawBackground(dc);
    button->DrawText(dc, textRect, colour);
    button->DrawImage(dc);
    button->DrawArrow(dc, textRect, colour);
}

bool CLiteButtonSkin::Load(const std::u16string& prefix, int left, int top, int right, int bottom) {
    bool ok = focus.Load(prefix + u"Focus.png", left, top, right, bottom);
    // The load comes before the && ok, so a failed piece does not keep the later ones from
    // loading.
    ok = hover.Load(prefix + u"Hover.png", left, top, right, bottom) && ok;
    ok = pushed.Load(prefix + u"Pushed.png", left, top, right, bottom) && ok;
    arrow.Load(prefix + u"Arrow.png");
    return ok;
}

CLiteButton::CLiteButton(int commandId, uint32_t style, CLiteOwnerWidget* owner)
    : m_owner(owner), m_id(commandId), m_style(style) {}

CLiteButton::~CLiteButton() {
    OnDestroy();
}

void CLiteButton::OnDestroy() {
    if (m_tracking && m_owner && m_owner->HasCapture()) {
        // Cleared before the release, so a WM_CAPTURECHANGED that it brings finds no press to end.
        m_tracking = false;
        CLiteOwnerWidget::ReleaseCapture();
    }
    m_tracking = false;
    m_strip.reset();
    m_overlay.reset();
    m_skin.reset();
    if (m_listener) {
        ILiteButtonCallback* listener = m_listener;
        // Cleared before the call, so the listener is told once even if OnDestroy runs again from
        // the destructor.
        m_listener = nullptr;
        listener->OnButtonDestroyed(this);
    }
}

bool CLiteButton::Initialize(CLiteOwnerWidget* owner, int commandId, uint32_t style,
                             const QString& text, const std::u16string& imageName, int cellIndex,
                             int cellCount) {
    m_owner = owner;
    m_id = commandId;
    m_style = style;
    m_text = text;
    m_textSize = GetTextSize();
    if (!imageName.empty()) {
        // SetImage measures and sizes the button itself; a failed load returns false but leaves
        // the button set up with its text.
        return SetImage(imageName, cellIndex, cellCount);
    }
    UpdateSize();
    return true;
}

void CLiteButton::Remeasure() {
    m_textSize = GetTextSize();
    UpdateSize();
    Redraw();
}

void CLiteButton::UpdateSize() {
    // Without this style the rectangle stays as it was set; with it only the size changes, not the
    // top left corner.
    if (m_style & LBS_AUTOSIZE) {
        m_rect.setSize(ComputeSize());
    }
}

QSize CLiteButton::GetTextSize() const {
    if (m_text.isEmpty()) {
        return QSize(0, 0);
    }
    QFont font = m_hasFont ? m_font : (m_owner ? m_owner->font() : QFont());
    QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(m_text), metrics.height());
}

QSize CLiteButton::GetImageCellSize() const {
    if (!m_strip || m_strip->IsNull() || m_cellIndex == -1 || m_cellCount <= 0) {
        return QSize(0, 0);
    }
    // The cells lie side by side: a strip 96 wide and 16 high with 4 cells gives 24 by 16, and
    // cell 2 starts at x 48.
    return QSize(m_strip->Width() / m_cellCount, m_strip->Height());
}

// Text of 40 by 14, a cell of 16 by 16 and margins of 3 and 2 give 40 + 16 + 4 + 6 = 66 wide and
// 16 + 4 = 20 high; the gap of 4 needs both text and image.
QSize CLiteButton::ComputeSize() const {
    QSize cell = GetImageCellSize();
    int width = m_textSize.width() + cell.width();
    if (m_textSize.width() && cell.width()) {
        width += 4;
    }
    int height = std::max(m_textSize.height(), cell.height());
    return QSize(width + 2 * m_margins.width(), height + 2 * m_margins.height());
}

void CLiteButton::SetText(const QString& text) {
    m_text = text;
    Remeasure();
}

void CLiteButton::SetFont(const QFont& font) {
    m_font = font;
    m_hasFont = true;
    Remeasure();
}

// Does not remeasure: the size and the text rectangle keep following the normal font.
void CLiteButton::SetHotFont(const QFont& font) {
    m_hotFont = font;
    m_hasHotFont = true;
}

bool CLiteButton::SetImage(const std::u16string& name, int cellIndex, int cellCount) {
    auto image = std::make_shared<CSkinImage>();
    bool ok = image->Load(name);
    // A failed load passes null, which also removes the previous image.
    SetImage(ok ? image : nullptr, cellIndex, cellCount);
    return ok;
}

void CLiteButton::SetImage(std::shared_ptr<CSkinImage> image, int cellIndex, int cellCount) {
    m_strip = std::move(image);
    m_cellIndex = cellIndex;
    m_cellCount = cellCount > 0 ? cellCount : 1;
    Remeasure();
}

bool CLiteButton::SetSkin(const std::u16string& prefix, int left, int top, int right, int bottom) {
    auto skin = std::make_shared<CLiteButtonSkin>();
    bool ok = skin->Load(prefix, left, top, right, bottom);
    m_skin = std::move(skin);
    return ok;
}

void CLiteButton::SetColors(const QColor& normal, const QColor& hot) {
    m_normalColour = normal;
    m_hotColour = hot;
}

void CLiteButton::SetMargins(int horizontal, int vertical) {
    m_margins = QSize(horizontal, vertical);
    Remeasure();
}

void CLiteButton::SetHidden(bool hidden) {
    if (m_hidden == hidden) {
        return;
    }
    m_hidden = hidden;
    if (hidden && m_tracking && m_owner && m_owner->HasCapture()) {
        CLiteOwnerWidget::ReleaseCapture();
    }
    // Forced, because an ordinary Redraw skips a hidden button and its old picture would stay on
    // the owner.
    Redraw(true);
}

// The listener hears only real changes, after the new state is stored; repainting is left to the
// caller.
void CLiteButton::SetHot(bool state) {
    if (m_hot != state) {
        m_hot = state;
        if (m_listener) {
            m_listener->OnButtonHot(this, state);
        }
    }
}

void CLiteButton::SetSelected(bool state) {
    if (m_selected != state) {
        m_selected = state;
        if (m_listener) {
            m_listener->OnButtonSelected(this, state);
        }
    }
}

void CLiteButton::SetPushed(bool state) {
    if (m_pushed != state) {
        m_pushed = state;
        if (m_listener) {
            m_listener->OnButtonPushed(this, state);
        }
    }
}

void CLiteButton::Redraw(bool force) {
    if (!m_owner || (!force && (m_hidden || m_clipped))) {
        return;
    }
    m_owner->update(m_rect);
}

// For a button at x 10, 66 wide, with margin 3, cell 16 and text 40, the text starts at 10 + 3 +
// 16 + 4 = 33 and ends at min(73, 76 - 3) = 73. Longer text is cut at the right margin.
QRect CLiteButton::ContentRect() const {
    QSize cell = GetImageCellSize();
    int left = m_rect.left() + m_margins.width();
    if (cell.width()) {
        left += cell.width() + (m_textSize.width() ? 4 : 0);
    }
    int top = m_rect.top() + (m_rect.height() - m_textSize.height()) / 2 - 1;
    int right = std::min(left + m_textSize.width(), RightOf(m_rect) - m_margins.width());
    return LiteRect(left, top, right, top + m_textSize.height());
}

void CLiteButton::Paint(QPainter& dc) {
    if (m_rect.isEmpty() || m_hidden || m_clipped) {
        return;
    }
    QRect text = ContentRect();
    if (m_pushed) {
        text.translate(m_pressedOffset);
        int limit = RightOf(m_rect) - m_margins.width() + m_pressedOffset.x();
        if (RightOf(text) > limit) {
            text.setRight(limit - 1);
        }
    }
    QColor colour = m_hot && m_hotColour.isValid() ? m_hotColour : m_normalColour;
    if (m_listener) {
        m_listener->DrawButton(this, dc, text, colour);
    } else {
        DrawBackground(dc);
        DrawText(dc, text, colour);
        DrawImage(dc);
        DrawArrow(dc, text, colour);
    }
}

void CLiteButton::DrawBackground(QPainter& dc) {
    if (!m_skin) {
        return;
    }
    // Pushed beats the rest. If the button is both selected and hot, LBS_FOCUSWINS picks the focus
    // image, otherwise hover wins; an idle button gets a background only with LBS_HOVERIDLE.
    const CNineGridImage* image = nullptr;
    if (m_pushed) {
        image = &m_skin->pushed;
    } else if (m_selected || m_hot) {
        if (m_style & LBS_FOCUSWINS) {
            image = m_selected ? &m_skin->focus : &m_skin->hover;
        } else {
            image = m_hot ? &m_skin->hover : &m_skin->focus;
        }
    } else if (m_style & LBS_HOVERIDLE) {
        image = &m_skin->hover;
    }
    if (image && !image->IsNull()) {
        image->Draw(dc, m_rect);
    }
}

void CLiteButton::DrawText(QPainter& dc, const QRect& textRect, const QColor& colour) {
    if (m_text.isEmpty()) {
        return;
    }
    dc.save();
    if (m_hot && m_hasHotFont) {
        dc.setFont(m_hotFont);
    } else if (m_hasFont) {
        dc.setFont(m_font);
    }
    dc.setPen(colour);
    QString text = m_text;
    if (m_style & LBS_ELLIPSIS) {
        // Measured after the font is set, since the hot font may be wider than the normal font
        // behind textRect.
        text = QFontMetrics(dc.font()).elidedText(m_text, Qt::ElideRight, textRect.width());
    }
    dc.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    dc.restore();
}

void CLiteButton::DrawImage(QPainter& dc) {
    QSize cell = GetImageCellSize();
    if (cell.isEmpty()) {
        return;
    }
    QPoint at(m_rect.left() + m_margins.width(),
              m_rect.top() + (m_rect.height() - cell.height()) / 2);
    if (m_pushed) {
        at += m_pressedOffset;
    }
    DrawAlphaImage(dc, at.x(), at.y(), cell.width(), cell.height(), *m_strip,
                   m_cellIndex * cell.width(), 0, cell.width(), cell.height());
    if (m_overlay && !m_overlay->IsNull() && m_overlayIndex != -1) {
        DrawAlphaImage(dc, at.x(), at.y(), cell.width(), cell.height(), *m_overlay,
                       m_overlayIndex * cell.width(), 0, cell.width(), cell.height());
    }
}

void CLiteButton::DrawArrow(QPainter&, const QRect&, const QColor&) {
    // No button of the program has a drop-down arrow.
}

void CLiteButton::Click() {
    if (!m_owner) {
        return;
    }
    // The command goes to the owner's parent by default; if the owner has none, nothing is posted.
    QWidget* target = (m_style & LBS_NOTIFYSELF) ? m_owner : m_owner->parentWidget();
    if (target) {
        m_owner->PostCommand(target, m_id);
    }
}

QRect CLiteButton::HitRect() const {
    if (m_rect.width() > 4) {
        return m_rect;
    }
    // A thin button gets a strip wide enough to hit.
    int centre = m_rect.left() * 2 + m_rect.width();
    // centre is the doubled midpoint, which avoids halves: left 20 and width 2 give 42, so the
    // strip starts at (42 - 5) / 2 = 18 and covers 18 to 22.
    int left = (centre - 5) / 2;
    return QRect(left, m_rect.top(), 5, m_rect.height());
}

bool CLiteButton::HandleMessage(const CLiteMessage& m) {
    using namespace lite;
    bool visible = !m_hidden && !m_clipped;
    switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
        // A press is refused while any capture is held, which also keeps a second mouse button
        // from starting another press.
        if (!visible || CLiteOwnerWidget::GetCapture() || !HitRect().contains(m.point)) {
            return false;
        }
        int result = LITE_GO_ON;
        // The listener may settle the press before any state changes: LITE_CONSUMED ends it here
        // as handled, LITE_NOT_HANDLED as not handled.
        if (m_listener) {
            m_listener->OnButtonDown(this, m, result);
        }
        if (result == LITE_CONSUMED) {
            return true;
        }
        if (result == LITE_NOT_HANDLED) {
            return false;
        }
        m_pressMessage = m.message;
        m_pressPoint = m.point;
        SetPushed(true);
        if ((m_style & LBS_TAKEFOCUS) && m_owner) {
            m_owner->setFocus(Qt::MouseFocusReason);
        }
        if (m_owner) {
            m_owner->SetCapture();
        }
        m_tracking = true;
        Redraw();
        return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (!m_tracking) {
            return false;
        }
        if (visible) {
            bool inside = m_rect.contains(m.point);
            if (!inside) {
                SetPushed(false);
            } else if (m_pushed) {
                SetPushed(false);
                // Right presses show as pushed but do not click. A double-click message counts as
                // a press, so the second of two fast clicks also posts the command.
                if (m_pressMessage == WM_LBUTTONDOWN || m_pressMessage == WM_LBUTTONDBLCLK) {
                    Click();
                }
            }
            Redraw();
        }
        // With the capture still held, m_tracking is left for the WM_CAPTURECHANGED branch to
        // clear along with the press data.
        if (m_owner && m_owner->HasCapture()) {
            CLiteOwnerWidget::ReleaseCapture();
        } else {
            m_tracking = false;
        }
        return true;
    }
    case WM_CAPTURECHANGED:
        if (!m_tracking) {
            return false;
        }
        m_tracking = false;
        m_pressMessage = 0;
        m_pressPoint = QPoint();
        if (visible) {
            Redraw();
        }
        return true;
    case WM_MOUSEMOVE: {
        if (!visible) {
            return false;
        }
        bool changed = false;
        if (m_rect.contains(m.point)) {
            if (!m_hot) {
                SetHot(true);
                changed = true;
                // Dragging back in during a press pushes the button again, so a left release there
                // still clicks.
                if (m_tracking) {
                    SetPushed(true);
                }
            }
            if (m_hasCursor && m_owner) {
                m_owner->setCursor(m_cursor);
            }
        } else {
            if (m_hot) {
                SetHot(false);
                changed = true;
            }
            if (m_pushed) {
                SetPushed(false);
                changed = true;
            }
        }
        if (changed) {
            Redraw();
        }
        // False even after a change, because other buttons of the owner may need the same move to
        // drop their hot state.
        return false;
    }
    case WM_MOUSELEAVE:
        if (m_hot) {
            SetHot(false);
            if (visible) {
                Redraw();
            }
        }
        return false;
    default:
        return false;
    }
}
