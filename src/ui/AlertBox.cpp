// The notification box's thread, window, size, layout, painting, fades and mouse handling.
#include "ui/AlertBox.h"

#include "base/ThreadName.h"
#include "ui/GuiThread.h"
#include "ui/WindowHandles.h"

#include <QApplication>
#include <QBitmap>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

namespace {

// System metrics the box is measured with.
constexpr int kBorder = 1;
// Gap in pixels between the box and the right and bottom edges of the work area.
constexpr int kSizingFrame = 4;
// Unit of the width limits in ComputeSize: 10 to 20 of these, so 170 to 340 pixels.
constexpr int kScrollBarWidth = 17;
// Used as the margin round the content and as the gap between logo and text.
constexpr int kPad = 6;

} // namespace

CAlertBox::CAlertBox(void* ownerWindow, const QString& text, std::vector<uint32_t> noteIds,
                     QString targetId, int timeoutMs, IAlertBoxClickCallback* click,
                     IAlertBoxCallback* controller)
    : m_ownerWindow(ownerWindow), m_noteIds(std::move(noteIds)), m_targetId(std::move(targetId)),
      m_timeout(timeoutMs), m_click(click), m_controller(controller) {
    // Only the first line break separates title and body: "A\nB\nC" gives the title "A" and the
    // body "B\nC". Text without a break is all title.
    int newline = text.indexOf(QLatin1Char('\n'));
    m_title = newline < 0 ? text : text.left(newline);
    m_body = newline < 0 ? QString() : text.mid(newline + 1);
    m_windowGone.Create(nullptr, true, false);
}

CAlertBox::~CAlertBox() = default;

bool CAlertBox::Start() {
    return m_thread.Start(&CAlertBox::ThreadEntry, this);
}

// The thread does no drawing. It has the window created on the GUI thread, then sleeps until the
// window's destructor sets m_windowGone, so that waiting for the thread means waiting for the
// window to go.
uint32_t CAlertBox::ThreadEntry(void* self) {
    auto* box = static_cast<CAlertBox*>(self);
    SetThreadName(u"alertBoxThread");
    box->m_thread.SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
    bool created = RunOnGuiThread([box] {
        extern AlertClock AlertBoxClock();
        auto* window = new CAlertBoxWindow(box, AlertBoxClock());
        box->m_window = window;
        return true;
    });
    // If no window was created, nothing would ever set the event and the wait would not end.
    if (created) {
        box->m_windowGone.Wait(INFINITE);
    }
    // Gives up a reference that must have been taken for the thread before Start. The box may be
    // deleted here, so it isn't touched afterwards.
    box->Release();
    return 0;
}

void CAlertBox::WindowGone() {
    m_windowGone.Set();
}

// Deletes the window at once, without a fade, so it belongs on the GUI thread and must not be
// called from inside one of the window's own handlers.
void CAlertBox::DestroyWindow() {
    if (CAlertBoxWindow* window = m_window.data()) {
        window->hide();
        delete window;
    }
}

void CAlertBox::WaitForThread() {
    // A callback on the box's own thread would otherwise wait for itself for ever.
    if (!m_thread.IsCurrentThread()) {
        m_thread.Wait(INFINITE);
    }
}

CAlertBoxWindow::CAlertBoxWindow(CAlertBox* box, const AlertClock& clock)
    // Showing a box never takes the activation away from the window the user works in.
    // (a tool-tip window is shown on top and never activated).
    : CLiteOwnerWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus),
      m_box(box), m_clock(clock) {
    // Set here already, because the controller is told of the box before this constructor returns
    // to ThreadEntry.
    m_box->m_window = this;
    setObjectName(QStringLiteral("PLAlertBox"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window holds its own reference, given back as the last act of its destructor, so m_box
    // is valid in all its methods.
    m_box->AddRef();

    QFont base = QApplication::font();
    // A font given in points reports no pixel size of its own; QFontInfo supplies the size really
    // used. The box text is two pixels smaller than that, but at least 6.
    QFontInfo info(base);
    base.setPixelSize(std::max(6, info.pixelSize() - 2));
    m_bodyFont = base;
    m_titleFont = base;
    m_titleFont.setBold(true);
    m_underlinedFont = m_titleFont;
    m_underlinedFont.setUnderline(true);

    m_background.Load(u"AlertBox_Bkgr.png", 5, 5, 6, 6);
    m_highlighted.Load(u"AlertBox_BkgrHi.png", 5, 5, 6, 6);
    m_logo.Load(u"AlertBox_Logo.png");
    m_closeButton.Initialize(this, kCloseButtonId, LBS_AUTOSIZE | LBS_NOTIFYSELF, QString(),
                             u"AlertBox_Close.png", 0, 1);
    m_closeButton.SetMargins(0, 0);
    // The close button appears only while the mouse is over the box.
    m_closeButton.SetHidden(true);

    m_fadeTimer.setInterval(10);
    QObject::connect(&m_fadeTimer, &QTimer::timeout, this, [this] { FadeStep(); });
    m_timeoutTicker.setInterval(50);
    QObject::connect(&m_timeoutTicker, &QTimer::timeout, this, [this] { CheckTimeout(); });

    // Fully transparent before it is first shown, so the box can't flash up ahead of the fade.
    SetOpacity(0.0);
    QSize size = ComputeSize();
    QWidget* owner = WidgetFromHandle(HandleFromPointer(m_box->m_ownerWindow));
    QScreen* screen = owner && owner->screen() ? owner->screen() : QApplication::primaryScreen();
    QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    setGeometry(RightOf(work) - size.width() - kSizingFrame,
                BottomOf(work) - size.height() - kSizingFrame, size.width(), size.height());
    // Qt holds back the resize event of a hidden widget until it is shown, so the rectangles and
    // the mask are worked out here.
    Layout();
    if (m_box->m_controller) {
        m_box->m_controller->OnAlertBoxCreate(m_box);
    }
    // Starts the fade after the constructor has returned. With this window as the context, the
    // call is dropped if the window goes first.
    QTimer::singleShot(10, this, [this] { StartFade(+1, kFadeInMs); });
}

// The order matters: the controller is told while the box is still whole, then the waiting thread
// is let go, which gives up its own reference. The window's Release comes last, because it may
// delete the box.
CAlertBoxWindow::~CAlertBoxWindow() {
    m_fadeTimer.stop();
    m_timeoutTicker.stop();
    if (m_box->m_controller) {
        m_box->m_controller->OnAlertBoxDestroy(m_box);
    }
    m_box->WindowGone();
    m_box->Release();
}

QSize CAlertBoxWindow::ComputeSize() const {
    auto measure = [](const QFont& font, const QString& text) {
        if (text.isEmpty()) {
            return QSize(0, 0);
        }
        QFontMetrics metrics(font);
        return QSize(metrics.horizontalAdvance(text), metrics.height());
    };
    QSize title = measure(m_titleFont, m_box->Title());
    QSize body = measure(m_bodyFont, m_box->Body());
    int textHeight = title.height() > 0 && body.height() > 0
                         ? title.height() + body.height()
                         : std::max(title.height(), body.height());
    int textWidth = std::max(title.width(), body.width());
    // With a logo 32 wide, text of 150 and a button of 16 this is 32 + 6 + 150 + 16 + 12 + 2 =
    // 218. A text of 400 would give 468 and is cut to 340; PaintLite then shortens it with an
    // ellipsis.
    int width = m_logo.Width() + kPad + textWidth + m_closeButton.ComputeSize().width() + 2 * kPad +
                2 * kBorder;
    int height = std::max(m_logo.Height(), textHeight) + 2 * kPad + 2 * kBorder;
    width = std::clamp(width, 10 * kScrollBarWidth, 20 * kScrollBarWidth);
    return QSize(width, height);
}

void CAlertBoxWindow::Layout() {
    QRect client = rect();
    // With no area to lay out, the empty rectangles make sure that no point counts as being over
    // the text.
    if (client.isEmpty()) {
        m_logoRect = m_textRect = QRect();
        return;
    }
    QFontMetrics titleMetrics(m_titleFont), bodyMetrics(m_bodyFont);
    m_titleSize = m_box->Title().isEmpty() ? QSize()
                                           : QSize(titleMetrics.horizontalAdvance(m_box->Title()),
                                                   titleMetrics.height());
    m_bodySize = m_box->Body().isEmpty()
                     ? QSize()
                     : QSize(bodyMetrics.horizontalAdvance(m_box->Body()), bodyMetrics.height());
    int textHeight = m_titleSize.height() + m_bodySize.height();
    QRect content = client.adjusted(kPad, kPad, -kPad, -kPad);
    QSize logo = m_logo.Size();
    m_logoRect = QRect(content.left(), content.top() + content.height() / 2 - logo.height() / 2,
                       logo.width(), logo.height());
    QSize button = m_closeButton.ComputeSize();
    // The text area stops short of the close button's width on the right, so the button doesn't
    // cover the text when it appears.
    m_textRect =
        LiteRect(RightOf(m_logoRect) + kPad, content.top() + content.height() / 2 - textHeight / 2,
                 RightOf(content) - button.width(),
                 content.top() + content.height() / 2 - textHeight / 2 + textHeight);
    m_closeButton.SetRect(QRect(RightOf(client) - button.width() - 4, client.top() + 4,
                                button.width(), button.height()));
    // The mask is as large as the window, so it has to be made anew with each layout.
    UpdateMask();
}

// Draws the normal background onto black and keeps the pixels with a channel above 0x10. Each row
// becomes runs one pixel high: in a row of 10 where pixels 2 to 7 are light, the run is x 2, width
// 6. The highlighted background is clipped to the same outline. Without a background image the
// window stays a plain rectangle.
void CAlertBoxWindow::UpdateMask() {
    if (m_background.IsNull()) {
        return;
    }
    // The outline follows the background: near-black pixels are cut away.
    QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::black);
    {
        // The painter ends with this block, so the drawing is complete before the rows are read.
        QPainter dc(&shape);
        m_background.Draw(dc, rect());
    }
    QRegion region;
    for (int y = 0; y < shape.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        int x = 0;
        while (x < shape.width()) {
            auto kept = [&](int i) {
                return qRed(line[i]) > 0x10 || qGreen(line[i]) > 0x10 || qBlue(line[i]) > 0x10;
            };
            while (x < shape.width() && !kept(x)) {
                ++x;
            }
            int start = x;
            while (x < shape.width() && kept(x)) {
                ++x;
            }
            if (x > start) {
                region += QRect(start, y, x - start, 1);
            }
        }
    }
    setMask(region);
}

void CAlertBoxWindow::resizeEvent(QResizeEvent* event) {
    Layout();
    CLiteOwnerWidget::resizeEvent(event);
}

void CAlertBoxWindow::PaintLite(QPainter& dc, const QRect&) {
    dc.fillRect(rect(), Qt::black);
    (m_boxHot ? m_highlighted : m_background).Draw(dc, rect());
    if (!m_logo.IsNull()) {
        DrawAlphaImage(dc, m_logoRect.x(), m_logoRect.y(), m_logoRect.width(), m_logoRect.height(),
                       m_logo, 0, 0, m_logo.Width(), m_logo.Height());
    }
    const QColor dark(0x33, 0x33, 0x33), mid(0x66, 0x66, 0x66);
    auto draw = [&](const QFont& font, const QColor& colour, const QRect& r, const QString& text,
                    Qt::Alignment vertical) {
        dc.setFont(font);
        dc.setPen(colour);
        QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width());
        dc.drawText(r, Qt::AlignLeft | vertical | Qt::TextSingleLine, shown);
    };
    const QFont& title = m_textHot ? m_underlinedFont : m_titleFont;
    bool hasTitle = !m_box->Title().isEmpty(), hasBody = !m_box->Body().isEmpty();
    if (hasTitle && hasBody) {
        // With both texts present the area is exactly as high as the two lines together, so
        // aligning one to the top and the other to the bottom stacks them without overlap.
        draw(title, dark, m_textRect, m_box->Title(), Qt::AlignTop);
        draw(m_bodyFont, mid, m_textRect, m_box->Body(), Qt::AlignBottom);
    } else if (hasTitle) {
        draw(title, dark, m_textRect, m_box->Title(), Qt::AlignVCenter);
    } else if (hasBody) {
        draw(m_bodyFont, mid, m_textRect, m_box->Body(), Qt::AlignVCenter);
    }
    m_closeButton.Paint(dc);
}

void CAlertBoxWindow::SetOpacity(double opacity) {
    m_opacity = opacity;
    setWindowOpacity(opacity);
}

// Starts a fade in (+1) or out (-1). A fade in is ignored if the box can already be seen, a fade
// out if it is hidden.
void CAlertBoxWindow::StartFade(int direction, int duration) {
    if ((direction > 0 && isVisible() && m_opacity > 0.0) || (direction < 0 && !isVisible())) {
        return;
    }
    if (direction > 0) {
        show();
    }
    m_fade = direction;
    m_fadeDuration = duration;
    // Pretends that the fade began 11 ms ago, so the first step already shows something: for a
    // duration of 200, 11 * 255 / 200 gives an alpha of 14 of 255.
    m_fadeStart = m_clock() - 11;
    FadeStep();
    // The step just made may have ended a very short fade, and the timer must not start then.
    if (m_fade != 0) {
        m_fadeTimer.start();
    }
}

void CAlertBoxWindow::FadeStep() {
    if (m_fade == 0) {
        return;
    }
    int64_t elapsed = m_clock() - m_fadeStart;
    if (elapsed >= m_fadeDuration) {
        // Saved first, because StopFade sets m_fade to 0.
        int direction = m_fade;
        StopFade(false);
        if (direction > 0) {
            // The last step leaves the box just under fully opaque.
            SetOpacity(std::max(m_opacity, double(m_fadeDuration - 10) / m_fadeDuration));
            if (m_box->Timeout() > 0) {
                StartTimeout();
            }
        } else {
            // This runs inside a signal of the window's own timer, so the deletion has to wait
            // until control is back in the event loop.
            deleteLater();
        }
        return;
    }
    int alpha = m_fade > 0 ? int(elapsed * 255 / m_fadeDuration)
                           : int((m_fadeDuration - elapsed) * 255 / m_fadeDuration);
    SetOpacity(alpha / 255.0);
}

// An interrupted fade, in either direction, jumps to full opacity. Otherwise the caller decides
// what happens to the opacity and the window.
void CAlertBoxWindow::StopFade(bool interrupted) {
    m_fade = 0;
    m_fadeTimer.stop();
    if (interrupted) {
        SetOpacity(1.0);
        show();
    }
}

// Counts the full timeout from now, so calling it again puts off the closing: at clock 12000 with
// a timeout of 5000 the deadline is 17000.
void CAlertBoxWindow::StartTimeout() {
    m_deadline = m_clock() + m_box->Timeout();
    m_timeoutTicker.start();
}

void CAlertBoxWindow::CheckTimeout() {
    if (m_deadline < 0 || m_clock() < m_deadline) {
        return;
    }
    // The timer fires again for as long as the box is active or under the mouse.
    if (m_active || m_boxHot) {
        return;
    }
    // A negative deadline means that none is set, so the box is asked to close only once.
    m_deadline = -1;
    m_timeoutTicker.stop();
    PostClose(true);
}

void CAlertBoxWindow::PostClose(bool fade) {
    // Handed to PostToWidget and not done here, because the button or timer that asked for the
    // close is part of the window that DestroyWindow deletes. A faded close ends in FadeStep
    // instead, which deletes the window after its last step.
    PostToWidget(this, [this, fade] {
        if (!fade) {
            m_box->DestroyWindow();
            return;
        }
        StartFade(-1, kFadeOutMs);
    });
}

void CAlertBoxWindow::OnLiteCommand(int id, QWidget*) {
    if (id == kCloseButtonId) {
        PostClose(false);
    }
}

void CAlertBoxWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        m_active = isActiveWindow();
        // Losing the activation grants the full timeout again. Not during a fade: the end of a
        // fade in starts the timeout itself, and a fade out must run on.
        if (!m_active && m_box->Timeout() > 0 && m_fade == 0) {
            StartTimeout();
        }
    }
    CLiteOwnerWidget::changeEvent(event);
}

// Passes the entry on as a mouse move, so the box reacts even if it appears under a pointer that
// isn't moving.
void CAlertBoxWindow::enterEvent(QEnterEvent* event) {
    CLiteMessage m;
    m.message = lite::WM_MOUSEMOVE;
    m.point = event->position().toPoint();
    Dispatch(m);
    CLiteOwnerWidget::enterEvent(event);
}

bool CAlertBoxWindow::HandleLiteMessage(const CLiteMessage& m) {
    using namespace lite;
    // The close button is asked first, and what it handles goes no further, so a click it takes
    // isn't also a click on the box.
    if (m.message != WM_TIMER && m.message != WM_KEYDOWN && m.message != WM_MOUSEWHEEL &&
        m_closeButton.HandleMessage(m)) {
        return true;
    }
    switch (m.message) {
    case WM_MOUSEMOVE: {
        // The mouse is back: a fade-out stops and the box stays.
        if (m_fade < 0) {
            StopFade(true);
            if (m_box->Timeout() > 0) {
                StartTimeout();
            }
        } else if (m_fade > 0) {
            // Stopping a fade in skips its last step, which would have started the timeout, so
            // that is done here.
            StopFade(true);
            if (m_box->Timeout() > 0) {
                StartTimeout();
            }
        }
        if (!m_boxHot) {
            m_boxHot = true;
            update();
        }
        m_closeButton.SetHidden(false);
        // The title is underlined as a link only if the box has notes to open.
        bool textHot = m_textRect.contains(m.point) && !m_box->GetNoteIds().empty();
        if (textHot != m_textHot) {
            m_textHot = textHot;
            update();
        }
        return true;
    }
    case WM_MOUSELEAVE:
        if (m_boxHot) {
            m_boxHot = false;
            update();
        }
        m_textHot = false;
        m_closeButton.SetHidden(true);
        // The box gets its full timeout again after the mouse leaves, not just what was left of
        // it.
        if (m_box->Timeout() > 0 && m_fade == 0) {
            StartTimeout();
        }
        return true;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click in place of a button-down, so
    // both are treated as a press.
    case WM_LBUTTONDBLCLK:
        m_pressPoint = m.point;
        m_closeButton.SetHidden(false);
        // With the capture the release is reported here even if it happens outside the box.
        SetCapture();
        setFocus(Qt::MouseFocusReason);
        return true;
    case WM_LBUTTONUP:
        if (HasCapture()) {
            QPoint press = m_pressPoint;
            // A click counts only if press and release both fall on the text, so dragging off it
            // cancels. It also needs a target, notes and a callback.
            if (m_textRect.contains(press) && m_textRect.contains(m.point) &&
                !m_box->GetTargetGuid().isEmpty() && !m_box->GetNoteIds().empty() &&
                m_box->m_click) {
                m_box->m_click->OnAlertBoxClick(m_box);
            }
            ReleaseCapture();
        }
        return true;
    case WM_CAPTURECHANGED:
        // This point lies outside the text area, so a press whose capture was lost can't become a
        // click later.
        m_pressPoint = QPoint(-1, -1);
        return true;
    default:
        return false;
    }
}
