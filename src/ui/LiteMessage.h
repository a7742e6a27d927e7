// The window messages the lightweight controls answer, and the thin adapter that turns an owner
// widget's Qt events into them, so the controls keep the message handling they were designed
// with (press, release, capture, hover and leave, keys, wheel, timers, posted commands).
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace lite {

enum : uint32_t {
    WM_KEYDOWN = 0x0100,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MOUSEWHEEL = 0x020A,
    WM_CAPTURECHANGED = 0x0215,
    WM_MOUSELEAVE = 0x02A3,
};

// One wheel notch.
inline constexpr int WHEEL_DELTA = 120;

} // namespace lite

// A message as the controls see it: the point is in the owner's client coordinates (for keys and
// timers, the last mouse position the owner saw); key is a Qt::Key.
struct CLiteMessage {
    uint32_t message = 0;
    QPoint point;
    int wheelDelta = 0;
    int key = 0;
    bool ctrl = false;
    int timerId = 0;
};

inline bool IsLitePress(uint32_t m) {
    return m == lite::WM_LBUTTONDOWN || m == lite::WM_LBUTTONDBLCLK || m == lite::WM_RBUTTONDOWN ||
           m == lite::WM_RBUTTONDBLCLK;
}

// Exclusive right and bottom edges, as the controls' rectangle arithmetic counts them.
inline int RightOf(const QRect& r) {
    return r.x() + r.width();
}
inline int BottomOf(const QRect& r) {
    return r.y() + r.height();
}
// The rectangle from left, top to the exclusive right, bottom.
inline QRect LiteRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Receives posted commands (a lite button's click).
class ILiteCommandTarget {
public:
    virtual ~ILiteCommandTarget() = default;
    virtual void OnLiteCommand(int id, QWidget* from) = 0;
};

// A widget that owns lightweight controls. It paints off-screen into an image of its device
// pixels (so the controls' alpha blending reads what is already drawn) and copies it; it turns
// its mouse, key, wheel and timer events into CLiteMessage for HandleLiteMessage.
class CLiteOwnerWidget : public QWidget {
public:
    explicit CLiteOwnerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CLiteOwnerWidget() override;

    // The owner's handler; returns whether the message was handled.
    virtual bool HandleLiteMessage(const CLiteMessage& message) = 0;
    // Draws the whole client area on painter (an image of the owner's device pixels).
    virtual void PaintLite(QPainter& painter, const QRect& dirty) = 0;

    // Mouse capture: one widget of the process holds it; releasing it (or another widget taking
    // it) sends WM_CAPTURECHANGED to the holder.
    void SetCapture();
    static void ReleaseCapture();
    static QWidget* GetCapture();
    bool HasCapture() const { return GetCapture() == this; }

    // Timers by id; a set timer restarts with the new interval.
    void SetLiteTimer(int id, int milliseconds);
    void KillLiteTimer(int id);
    bool IsLiteTimerActive(int id) const;

    // Posts WM_COMMAND with id to target (an ILiteCommandTarget), after the current event.
    void PostCommand(QWidget* target, int id);

    // Where the mouse was last seen, in client coordinates.
    QPoint LastMousePos() const { return m_lastMouse; }
    // Delivers a message as if it came from the event loop (tests and sibling windows use it).
    bool Dispatch(const CLiteMessage& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool MouseMessage(uint32_t message, const QPoint& point);

    std::map<int, QTimer*> m_timers;
    QPoint m_lastMouse{-1, -1};
    QImage m_buffer;
};

// Posts a call to run on widget's thread after the current event; dropped when the widget has
// gone.
void PostToWidget(QWidget* widget, std::function<void()> call);
