// A skinned push button drawn inside an owner widget, and the listener interface it reports to.
#pragma once

#include "ui/LiteMessage.h"
#include "ui/SkinImage.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>

// Declares a push button that shares its owner widget's surface, and the interface through which
// it reports. Messages enter by HandleMessage, and the listener hears of them through calls that
// carry the button itself, so one listener can serve a whole row. The owner and listener are plain
// pointers that the button does not own, while the strip and skin are shared pointers that several
// buttons can hold together. The setters written inline here just store their value, so a caller
// that changes a rectangle, skin or style asks for the repaint or new layout itself.
class CLiteButton;
class QPainter;

// Answers of OnButtonDown and of the list's OnRowDown.
enum : int { LITE_GO_ON = 0, LITE_CONSUMED = 1, LITE_NOT_HANDLED = 2 };

class ILiteButtonCallback {
public:
    virtual ~ILiteButtonCallback() = default;
    // The answer goes back through result, so a handler that leaves it untouched keeps the value
    // the caller put there.
    virtual void OnButtonDown(CLiteButton* button, const CLiteMessage& message, int& result) = 0;
    virtual void OnButtonDrag(CLiteButton* button, const CLiteMessage& message) = 0;
    virtual void OnButtonHot(CLiteButton* button, bool state) = 0;
    virtual void OnButtonSelected(CLiteButton* button, bool state) = 0;
    virtual void OnButtonPushed(CLiteButton* button, bool state) = 0;
    // The listener paints the content itself here, within the text rectangle and in the colour it
    // is given.
    virtual void DrawButton(CLiteButton* button, QPainter& dc, const QRect& textRect,
                            const QColor& colour) = 0;
    virtual void OnButtonDestroyed(CLiteButton* button) = 0;
};

// Does nothing, except that DrawButton draws the button the usual way.
class ILiteButtonCallbackListener : public ILiteButtonCallback {
public:
    void OnButtonDown(CLiteButton*, const CLiteMessage&, int&) override {}
    void OnButtonDrag(CLiteButton*, const CLiteMessage&) override {}
    void OnButtonHot(CLiteButton*, bool) override {}
    void OnButtonSelected(CLiteButton*, bool) override {}
    void OnButtonPushed(CLiteButton*, bool) override {}
    void DrawButton(CLiteButton* button, QPainter& dc, const QRect& textRect,
                    const QColor& colour) override;
    void OnButtonDestroyed(CLiteButton*) override {}
};

// The three state images of a button and its (optional) drop-down arrow.
struct CLiteButtonSkin {
    CNineGridImage focus, hover, pushed;
    CSkinImage arrow;
    // Loads prefix + "Focus.png", "Hover.png", "Pushed.png" and "Arrow.png"; true when the
    // three states loaded.
    bool Load(const std::u16string& prefix, int left, int top, int right, int bottom);
};

// Style bits.
enum : uint32_t {
    // Every style is a separate bit, so styles combine with |: LBS_AUTOSIZE | LBS_ELLIPSIS gives
    // 0x101.
    LBS_AUTOSIZE = 0x1,
    LBS_NOTIFYSELF = 0x4,
    LBS_HOVERIDLE = 0x10,
    LBS_ELLIPSIS = 0x100,
    LBS_FOCUSWINS = 0x4000,
    LBS_TAKEFOCUS = 0x8000,
};

class CLiteButton {
public:
    CLiteButton(int commandId = 0, uint32_t style = 0, CLiteOwnerWidget* owner = nullptr);
    virtual ~CLiteButton();
    // Listeners know a button by its address, and a copy would share the owner and listener while
    // being a different button to them.
    CLiteButton(const CLiteButton&) = delete;
    CLiteButton& operator=(const CLiteButton&) = delete;

    // False when the image strip does not load.
    bool Initialize(CLiteOwnerWidget* owner, int commandId, uint32_t style, const QString& text,
                    const std::u16string& imageName, int cellIndex, int cellCount);

    virtual void UpdateSize();
    // CLiteButtonBar::Layout takes the width and height of the button from here, so an override
    // also moves the buttons to its right.
    virtual QSize ComputeSize() const;
    virtual QSize GetImageCellSize() const;
    virtual QSize GetTextSize() const;
    virtual void Redraw(bool force = false);
    virtual void OnDestroy();
    virtual void SetHot(bool state);
    virtual void SetSelected(bool state);
    virtual void SetPushed(bool state);
    // A button row calls this for hidden and clipped buttons too, so skipping them is up to the
    // button and not the row.
    virtual void Paint(QPainter& dc);
    virtual void DrawBackground(QPainter& dc);
    virtual void DrawText(QPainter& dc, const QRect& textRect, const QColor& colour);
    virtual void DrawImage(QPainter& dc);
    virtual void DrawArrow(QPainter& dc, const QRect& textRect, const QColor& colour);
    virtual void Click();

    // Returns whether the message was handled.
    bool HandleMessage(const CLiteMessage& message);

    void SetOwner(CLiteOwnerWidget* owner) { m_owner = owner; }
    void SetText(const QString& text);
    void SetFont(const QFont& font);
    void SetHotFont(const QFont& font);
    bool SetImage(const std::u16string& name, int cellIndex, int cellCount);
    void SetImage(std::shared_ptr<CSkinImage> image, int cellIndex, int cellCount);
    bool SetSkin(const std::u16string& prefix, int left, int top, int right, int bottom);
    // The skin may be shared with other buttons, so a change made inside it shows in all of them.
    void SetSkin(std::shared_ptr<CLiteButtonSkin> skin) { m_skin = std::move(skin); }
    void SetColors(const QColor& normal, const QColor& hot);
    void SetMargins(int horizontal, int vertical);
    // Holds one listener at a time, without owning it. It must stay alive until it is replaced
    // here or set to null.
    void SetListener(ILiteButtonCallback* listener) { m_listener = listener; }
    void SetRect(const QRect& rect) { m_rect = rect; }
    void SetHidden(bool hidden);
    // A row rewrites this flag on every layout for buttons that are not hidden, so a value set by
    // hand does not last there. Use SetHidden for a lasting choice.
    void SetClipped(bool clipped) { m_clipped = clipped; }
    // Replaces the whole set of bits. To add one, pass GetStyle() | bit.
    void SetStyle(uint32_t style) { m_style = style; }
    void SetCursor(Qt::CursorShape shape) {
        // The flag below is needed because m_cursor starts as the arrow: without it, an arrow
        // chosen on purpose would look like no choice at all.
        m_cursor = shape;
        m_hasCursor = true;
    }

    int GetId() const { return m_id; }
    uint32_t GetStyle() const { return m_style; }
    const QRect& GetRect() const { return m_rect; }
    const QString& GetText() const { return m_text; }
    QSize GetMargins() const { return m_margins; }
    QPoint GetPressedOffset() const { return m_pressedOffset; }
    CLiteOwnerWidget* GetOwner() const { return m_owner; }
    bool IsHot() const { return m_hot; }
    bool IsSelected() const { return m_selected; }
    bool IsPushed() const { return m_pushed; }
    bool IsHidden() const { return m_hidden; }
    bool IsClipped() const { return m_clipped; }
    bool IsTracking() const { return m_tracking; }
    // The text rectangle of the last layout of Paint's content (without the pressed offset).
    QRect ContentRect() const;

private:
    QRect HitRect() const;
    void Remeasure();

    CLiteOwnerWidget* m_owner = nullptr;
    int m_id = 0;
    uint32_t m_style = 0;
    QRect m_rect;
    QString m_text;
    QSize m_textSize{0, 0};
    QFont m_font, m_hotFont;
    // A default QFont is a usable font and says nothing about whether one was set, so these flags
    // record it.
    bool m_hasFont = false, m_hasHotFont = false;
    QColor m_normalColour{0, 0, 0};
    QColor m_hotColour; // invalid: the normal colour
    std::shared_ptr<CSkinImage> m_strip;
    // Cells count from 0, so -1 stands for no cell chosen.
    int m_cellCount = 1, m_cellIndex = -1;
    std::shared_ptr<CSkinImage> m_overlay;
    int m_overlayIndex = -1;
    std::shared_ptr<CLiteButtonSkin> m_skin;
    QSize m_margins{6, 4};
    QPoint m_pressedOffset{1, 1};
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    bool m_hasCursor = false;
    ILiteButtonCallback* m_listener = nullptr;
    // Hidden and clipped are kept apart so that a row can clip a button for lack of room and bring
    // it back later without losing the caller's own choice to hide it.
    bool m_hot = false, m_selected = false, m_pushed = false, m_hidden = false, m_clipped = false;
    bool m_tracking = false;
    uint32_t m_pressMessage = 0;
    QPoint m_pressPoint;
};
