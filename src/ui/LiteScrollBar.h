// The thin skinned scroll bar of a lite list.
#pragma once

#include "ui/LiteMessage.h"
#include "ui/SkinImage.h"

class CLiteScrollBar;

class ILiteScrollBarCallback {
public:
    virtual ~ILiteScrollBarCallback() = default;
    virtual void OnScrollBarDown(CLiteScrollBar* bar, int part, const CLiteMessage& message,
                                 int& result) = 0;
    virtual void OnScrollBarTrack(CLiteScrollBar* bar, int position) = 0;
    virtual void OnScrollBarTrackEnd(CLiteScrollBar* bar, int position) = 0;
    virtual void OnScrollBarWheel(CLiteScrollBar* bar, int notches) = 0;
};

class ILiteScrollBarCallbackHandler : public ILiteScrollBarCallback {
public:
    void OnScrollBarDown(CLiteScrollBar*, int, const CLiteMessage&, int&) override {}
    void OnScrollBarTrack(CLiteScrollBar*, int) override {}
    void OnScrollBarTrackEnd(CLiteScrollBar*, int) override {}
    void OnScrollBarWheel(CLiteScrollBar*, int) override {}
};

// Map(v; a, b; c, d): d when a = b, else the linear map of v limited to [c, d], truncated.
int LiteMap(double v, double a, double b, double c, double d);

// Parts of the bar at a point.
enum : int { LSB_NONE = 0, LSB_THUMB = 1, LSB_ABOVE = 2, LSB_BELOW = 3 };

class CLiteScrollBar {
public:
    CLiteScrollBar() = default;

    void SetListener(ILiteScrollBarCallback* listener) { m_listener = listener; }
    void SetOwner(CLiteOwnerWidget* owner) { m_owner = owner; }
    void SetRect(const QRect& rect);
    void SetHidden(bool hidden);
    void SetPage(int page, int total);
    // False when maximum < minimum.
    bool SetRange(int minimum, int maximum);
    void SetPosition(int position);
    // The track image's width; 0 without it. Loads the images on first need.
    int Thickness();
    void Paint(QPainter& dc);
    bool HandleMessage(const CLiteMessage& message);
    int PartAt(const QPoint& point) const;

    int Position() const { return m_position; }
    bool IsHidden() const { return m_hidden; }
    const QRect& Rect() const { return m_rect; }
    const QRect& ThumbRect() const { return m_thumb; }
    bool IsDragging() const { return m_dragging; }

private:
    void LoadImages();
    void LayoutThumb();
    void Repaint();
    int TrackPosition(const QPoint& point) const;

    ILiteScrollBarCallback* m_listener = nullptr;
    CLiteOwnerWidget* m_owner = nullptr;
    QRect m_rect, m_thumb;
    int m_position = 0, m_minimum = 0, m_maximum = 0;
    int m_page = 0, m_total = 0;
    bool m_hot = false, m_thumbHot = false, m_hidden = true;
    bool m_pressing = false, m_dragging = false;
    QPoint m_grab;
    bool m_imagesLoaded = false;
    CNineGridImage m_track, m_thumbImage;
};
