// Qt events to lightweight-control messages, off-screen painting, capture, timers and posts.
#include "ui/LiteMessage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Turns an owner widget's Qt events into CLiteMessage values for the subclass's HandleLiteMessage;
// mouse, wheel and key events it does not handle go on to QWidget. Mouse and wheel events pass
// through Dispatch, which records the pointer position, while key, timer, leave and capture
// messages go straight to the handler with the last recorded position. Capture is one process-wide
// pointer kept here. Painting goes through a buffer image at device resolution, and posted calls
// run later on the target widget's thread.
QPointer<QWidget> g_capture;

} // namespace

CLiteOwnerWidget::CLiteOwnerWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLiteOwnerWidget::~CLiteOwnerWidget() {
    // Cleared directly rather than through ReleaseCapture: the subclass part is already destroyed
    // here, so HandleLiteMessage, pure virtual in this class, must not be called.
    if (g_capture == this) {
        g_capture = nullptr;
    }
}

void CLiteOwnerWidget::SetCapture() {
    if (g_capture == this) {
        return;
    }
    ReleaseCapture();
    g_capture = this;
}

void CLiteOwnerWidget::ReleaseCapture() {
    QPointer<QWidget> holder = g_capture;
    // Cleared before the holder is told, so GetCapture returns null inside its handler and a
    // nested ReleaseCapture sends nothing more.
    g_capture = nullptr;
    if (auto* owner = dynamic_cast<CLiteOwnerWidget*>(holder.data())) {
        CLiteMessage m;
        m.message = lite::WM_CAPTURECHANGED;
        m.point = owner->m_lastMouse;
        owner->HandleLiteMessage(m);
    }
}

QWidget* CLiteOwnerWidget::GetCapture() {
    return g_capture.data();
}

void CLiteOwnerWidget::SetLiteTimer(int id, int milliseconds) {
    // A new id gets a null slot. The timer is created and connected once, so setting it again only
    // restarts it and one timeout still sends one WM_TIMER.
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, id] {
            CLiteMessage m;
            m.message = lite::WM_TIMER;
            m.timerId = id;
            m.point = m_lastMouse;
            HandleLiteMessage(m);
        });
    }
    timer->start(milliseconds);
}

void CLiteOwnerWidget::KillLiteTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end()) {
        // The stopped timer stays in the map for the next SetLiteTimer; as a child of this widget
        // it is deleted with it.
        it->second->stop();
    }
}

bool CLiteOwnerWidget::IsLiteTimerActive(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

void CLiteOwnerWidget::PostCommand(QWidget* target, int id) {
    QPointer<QWidget> from(this);
    // The raw target is usable because PostToWidget drops the call once that widget is gone. The
    // sender may go first, and OnLiteCommand then gets a null from.
    PostToWidget(target, [target, id, from] {
        if (auto* t = dynamic_cast<ILiteCommandTarget*>(target)) {
            t->OnLiteCommand(id, from.data());
        }
    });
}

bool CLiteOwnerWidget::Dispatch(const CLiteMessage& message) {
    // The range is 0x0200 to 0x020A; leave (0x02A3) and capture change (0x0215) fall outside it
    // and keep the stored position.
    if (message.message >= lite::WM_MOUSEMOVE && message.message <= lite::WM_MOUSEWHEEL) {
        m_lastMouse = message.point;
    }
    return HandleLiteMessage(message);
}

void CLiteOwnerWidget::paintEvent(QPaintEvent* event) {
    qreal ratio = devicePixelRatioF();
    QSize pixels = (QSizeF(size()) * ratio).toSize();
    // A 100 by 50 widget at ratio 1.5 needs 150 by 75 pixels. A new image starts with undefined
    // pixels, so PaintLite has to fill the whole dirty rectangle.
    if (m_buffer.size() != pixels || m_buffer.devicePixelRatio() != ratio) {
        m_buffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_buffer.setDevicePixelRatio(ratio);
    }
    {
        QPainter painter(&m_buffer);
        painter.setClipRect(event->rect());
        PaintLite(painter, event->rect());
    }
    QPainter out(this);
    // The source is in image pixels, the target in widget units: at ratio 2, a dirty rectangle at
    // 10, 20 sized 30 by 40 reads from 20, 40 sized 60 by 80.
    out.drawImage(
        event->rect(), m_buffer,
        QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

bool CLiteOwnerWidget::MouseMessage(uint32_t message, const QPoint& point) {
    CLiteMessage m;
    m.message = message;
    m.point = point;
    return Dispatch(m);
}

void CLiteOwnerWidget::mousePressEvent(QMouseEvent* event) {
    uint32_t message = event->button() == Qt::LeftButton    ? lite::WM_LBUTTONDOWN
                       : event->button() == Qt::RightButton ? lite::WM_RBUTTONDOWN
                                                            : uint32_t(0);
    if (!message || !MouseMessage(message, event->position().toPoint())) {
        QWidget::mousePressEvent(event);
    }
}

void CLiteOwnerWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    uint32_t message = event->button() == Qt::LeftButton    ? lite::WM_LBUTTONDBLCLK
                       : event->button() == Qt::RightButton ? lite::WM_RBUTTONDBLCLK
                                                            : uint32_t(0);
    if (!message || !MouseMessage(message, event->position().toPoint())) {
        // QWidget's default passes a double click to mousePressEvent, so an unhandled left or
        // right one reaches the handler again as a plain press.
        QWidget::mouseDoubleClickEvent(event);
    }
}

void CLiteOwnerWidget::mouseReleaseEvent(QMouseEvent* event) {
    uint32_t message = event->button() == Qt::LeftButton    ? lite::WM_LBUTTONUP
                       : event->button() == Qt::RightButton ? lite::WM_RBUTTONUP
                                                            : uint32_t(0);
    if (!message || !MouseMessage(message, event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
    }
}

void CLiteOwnerWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!MouseMessage(lite::WM_MOUSEMOVE, event->position().toPoint())) {
        QWidget::mouseMoveEvent(event);
    }
}

void CLiteOwnerWidget::leaveEvent(QEvent* event) {
    CLiteMessage m;
    m.message = lite::WM_MOUSELEAVE;
    m.point = m_lastMouse;
    HandleLiteMessage(m);
    QWidget::leaveEvent(event);
}

void CLiteOwnerWidget::wheelEvent(QWheelEvent* event) {
    CLiteMessage m;
    m.message = lite::WM_MOUSEWHEEL;
    m.point = event->position().toPoint();
    m.wheelDelta = event->angleDelta().y();
    if (Dispatch(m)) {
        event->accept();
    } else {
        QWidget::wheelEvent(event);
    }
}

void CLiteOwnerWidget::keyPressEvent(QKeyEvent* event) {
    CLiteMessage m;
    m.message = lite::WM_KEYDOWN;
    m.key = event->key();
    m.ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    m.point = m_lastMouse;
    if (!HandleLiteMessage(m)) {
        QWidget::keyPressEvent(event);
    }
}

void PostToWidget(QWidget* widget, std::function<void()> call) {
    QPointer<QWidget> guard(widget);
    QMetaObject::invokeMethod(
        widget,
        [guard, call = std::move(call)] {
            if (guard) {
                call();
            }
        },
        Qt::QueuedConnection);
}
