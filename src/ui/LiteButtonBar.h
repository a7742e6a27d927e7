// A row of lite buttons sharing one skin and font, laid out left to right.
#pragma once

#include "ui/LiteButton.h"

#include <memory>
#include <vector>

// Style bit: trailing buttons that do not fit are hidden (clipped).
enum : uint32_t { LBB_CLIPTRAILING = 0x1 };

class CLiteButtonBar {
public:
    explicit CLiteButtonBar(uint32_t style = 0, CLiteOwnerWidget* owner = nullptr);
    ~CLiteButtonBar();

    void SetOwner(CLiteOwnerWidget* owner);
    void SetFont(const QFont& font);
    void SetStyle(uint32_t style) { m_style = style; }
    void SetGap(int gap) { m_gap = gap; }
    bool SetSkin(const std::u16string& prefix, int left, int top, int right, int bottom);

    // A new button before the one at position (-1: at the end); the row is laid out again.
    CLiteButton* AddButton(int commandId, int position, uint32_t style, const QString& text,
                           int imageCell = -1);
    // Destroys the first button with that id; false when there is none.
    bool RemoveButton(int commandId);
    void RemoveAll();
    CLiteButton* FindButton(int commandId) const;
    int IndexOf(int commandId) const;
    CLiteButton* ButtonAt(int index) const;
    int Count() const { return int(m_buttons.size()); }

    CLiteButton* FirstButton(bool visibleOnly = false) const;
    CLiteButton* LastButton(bool visibleOnly = false) const;
    CLiteButton* NextButton(int commandId, bool visibleOnly = false) const;
    CLiteButton* PreviousButton(int commandId, bool visibleOnly = false) const;

    void SelectButton(int commandId);
    CLiteButton* FirstSelected() const;
    std::vector<int> SelectedIds() const;

    void Layout(const QRect& rect);
    void Relayout();
    void Paint(QPainter& dc);
    bool HandleMessage(const CLiteMessage& message);

    const QRect& GetRect() const { return m_rect; }
    const QRect& GetContentRect() const { return m_content; }

private:
    static bool Shown(const CLiteButton* b) { return !b->IsHidden() && !b->IsClipped(); }

    CLiteOwnerWidget* m_owner = nullptr;
    QFont m_font;
    bool m_hasFont = false;
    uint32_t m_style = 0;
    int m_gap = 0;
    std::shared_ptr<CLiteButtonSkin> m_skin;
    std::vector<std::unique_ptr<CLiteButton>> m_buttons;
    QRect m_rect, m_content;
};
