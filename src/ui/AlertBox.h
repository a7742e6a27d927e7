// A notification box: a skinned pop-up at the bottom right of the work area with the logo, a
// title line, an optional second line and a close button shown while the mouse is over it. It
// fades in, stays for its time-out, and fades out when the mouse is elsewhere; clicking the text
// of a box that carries notes tells its click callback.
//
// Each box has its thread "alertBoxThread" for its whole life, as the callers expect; the window
// itself lives on the GUI thread (the only thread Qt lets widgets live on), which the box's
// thread asks to create it and then waits until the window is gone.
#pragma once

#include "base/Event.h"
#include "base/PLThread.h"
#include "base/RefCount.h"
#include "ui/LiteButton.h"

#include <QFont>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class CAlertBox;
class CAlertBoxWindow;

class IAlertBoxCallback {
public:
    virtual ~IAlertBoxCallback() = default;
    virtual void OnAlertBoxCreate(CAlertBox* box) = 0;
    virtual bool OnAlertBoxDestroy(CAlertBox* box) = 0;
};

class IAlertBoxClickCallback {
public:
    virtual ~IAlertBoxClickCallback() = default;
    virtual void OnAlertBoxClick(CAlertBox* box) = 0;
};

// Milliseconds of the clock that times fades and time-outs; tests replace it.
using AlertClock = std::function<int64_t()>;

class CAlertBox : public CRefCount<CAlertBox> {
public:
    CAlertBox(void* ownerWindow, const QString& text, std::vector<uint32_t> noteIds,
              QString targetId, int timeoutMs, IAlertBoxClickCallback* click,
              IAlertBoxCallback* controller);
    virtual ~CAlertBox();

    // Starts the box's thread, which has the window made.
    bool Start();
    // Ends the box's window at once (GUI thread), as the close message without fade does.
    void DestroyWindow();
    // Waits for the box's thread to end.
    void WaitForThread();

    std::vector<uint32_t> GetNoteIds() const { return m_noteIds; }
    QString GetTargetGuid() const { return m_targetId; }
    const QString& Title() const { return m_title; }
    const QString& Body() const { return m_body; }
    int Timeout() const { return m_timeout; }
    // The window, or null before it is made and after it is gone (GUI thread).
    CAlertBoxWindow* Window() const { return m_window.data(); }

private:
    friend class CAlertBoxWindow;
    static uint32_t ThreadEntry(void* self);
    void WindowGone();

    void* m_ownerWindow;
    QString m_title, m_body;
    std::vector<uint32_t> m_noteIds;
    QString m_targetId;
    int m_timeout;
    IAlertBoxClickCallback* m_click;
    IAlertBoxCallback* m_controller;
    QPointer<CAlertBoxWindow> m_window;
    CEvent m_windowGone;
    CPLThread m_thread;
};

class CAlertBoxWindow : public CLiteOwnerWidget, public ILiteCommandTarget {
public:
    static constexpr int kCloseButtonId = 4660;
    static constexpr int kFadeInMs = 500;
    static constexpr int kFadeOutMs = 4000;

    CAlertBoxWindow(CAlertBox* box, const AlertClock& clock);
    ~CAlertBoxWindow() override;

    // The close message: with fade, the box fades out (and stays when the mouse comes back);
    // without, it goes at once.
    void PostClose(bool fade);
    // Timer 1's check: closes the box with a fade once its time is up and the mouse is away.
    void CheckTimeout();

    CAlertBox* Box() const { return m_box; }
    bool IsBoxHot() const { return m_boxHot; }
    bool IsTextHot() const { return m_textHot; }
    bool IsFading() const { return m_fade != 0; }
    double Opacity() const { return m_opacity; }
    bool IsTimeoutRunning() const { return m_deadline >= 0; }
    const QRect& TextRect() const { return m_textRect; }
    CLiteButton& CloseButton() { return m_closeButton; }
    // The size the box asks for.
    QSize ComputeSize() const;

    bool HandleLiteMessage(const CLiteMessage& message) override;
    void PaintLite(QPainter& painter, const QRect& dirty) override;
    void OnLiteCommand(int id, QWidget* from) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void StartFade(int direction, int duration);
    void FadeStep();
    void StopFade(bool interrupted);
    void SetOpacity(double opacity);
    void StartTimeout();
    void Layout();
    void UpdateMask();

    CAlertBox* m_box;
    AlertClock m_clock;
    QFont m_titleFont, m_underlinedFont, m_bodyFont;
    CNineGridImage m_background, m_highlighted;
    CSkinImage m_logo;
    CLiteButton m_closeButton;
    QRect m_logoRect, m_textRect;
    QSize m_titleSize, m_bodySize;
    bool m_active = false;
    bool m_textHot = false, m_boxHot = false;
    QPoint m_pressPoint{-1, -1};
    // Fade: +1 in, -1 out, 0 none.
    int m_fade = 0;
    int m_fadeDuration = 0;
    int64_t m_fadeStart = 0;
    double m_opacity = 0.0;
    QTimer m_fadeTimer;
    // Timer 1: the clock time at which the time-out is up; -1 when not running.
    int64_t m_deadline = -1;
    QTimer m_timeoutTicker;
};
