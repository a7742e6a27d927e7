// A windowless list of owner-drawn rows with hover and selection marks, keys, wheel,
// auto-scroll while dragging past its ends, and a thin scroll bar when the rows do not fit.
#pragma once

#include "ui/LiteButton.h"
#include "ui/LiteScrollBar.h"

// Declares a list that keeps row numbers and geometry but no row data: the listener draws the rows
// and is told about presses, hover, selection and clicks. The list is in turn the listener of its
// own scroll bar, whose paging and dragging come back through the OnScrollBar methods. Setters for
// margins, row height and gap just store, and Layout must run afterwards to bring rows, bar and
// visible count into line.
class CLiteList;

class ILiteListCallback {
public:
    virtual ~ILiteListCallback() = default;
    // Called during Paint, after any selection or hover mark, with the rectangle that RowRect
    // gives for the row.
    virtual void DrawRow(CLiteList* list, QPainter& dc, int row, const QRect& rect) = 0;
    // The list sets result to LITE_GO_ON before the call, so a handler that does not touch it lets
    // the row be selected.
    virtual void OnRowDown(CLiteList* list, int row, const CLiteMessage& message, int& result) = 0;
    virtual void OnRowDrag(CLiteList* list, int row, const CLiteMessage& message) = 0;
    virtual void OnRowHot(CLiteList* list, int row) = 0;
    // The row is -1 when the selection is cleared, for instance while dragging outside the rows.
    virtual void OnRowSelected(CLiteList* list, int row) = 0;
    // The message is the one that began the press, or WM_KEYDOWN when Enter chose the selected
    // row.
    virtual void OnRowClick(CLiteList* list, int row, uint32_t message, const QPoint& point) = 0;
};

class ILiteListCallbackHandler : public ILiteListCallback {
public:
    // Draws nothing, so a handler that wants visible content has to override this one.
    void DrawRow(CLiteList*, QPainter&, int, const QRect&) override {}
    void OnRowDown(CLiteList*, int, const CLiteMessage&, int&) override {}
    void OnRowDrag(CLiteList*, int, const CLiteMessage&) override {}
    void OnRowHot(CLiteList*, int) override {}
    void OnRowSelected(CLiteList*, int) override {}
    void OnRowClick(CLiteList*, int, uint32_t, const QPoint&) override {}
};

// The auto-scroll timer's id in the owner.
inline constexpr int kLiteListAutoScrollTimer = 1001;

class CLiteList : public ILiteScrollBarCallbackHandler {
public:
    CLiteList(ILiteListCallback* listener = nullptr, int id = 0, uint32_t style = 0);

    void SetListener(ILiteListCallback* listener) { m_listener = listener; }
    void SetOwner(CLiteOwnerWidget* owner);
    void SetMargins(int horizontal, int vertical) { m_margins = QSize(horizontal, vertical); }
    void SetRowHeight(int height) { m_rowHeight = height; }
    void SetRowGap(int gap) { m_rowGap = gap; }

    void Layout(const QRect& rect);
    void SetCount(int count);
    void SetTopIndex(int index, bool moveBar);
    void ScrollBy(int rows);
    void EnsureVisible(int row);
    int FirstVisibleRow() const { return m_top; }
    // Limited by the count: 10 rows with top 8 and 4 visible give 9. An empty list gives -1.
    int LastVisibleRow() const { return std::min(m_count, m_top + m_visible) - 1; }
    void SetHotRow(int row);
    void SetSelectedRow(int row);
    QRect RowRect(int row) const;
    // -1 when no row lies there.
    int RowAt(const QPoint& point) const;
    int WidthFor(int contentWidth) const { return contentWidth + 2 * m_margins.width(); }
    // The reverse of Layout's calculation: 4 rows of 20 with gap 2 and margin 4 give 88 - 2 + 8 =
    // 94, and Layout finds 4 rows in that height again.
    int HeightFor(int rows) const {
        return rows * (m_rowHeight + m_rowGap) - m_rowGap + 2 * m_margins.height();
    }
    // The 6 must match the space that Layout leaves between rows and bar.
    int ScrollBarWidth() { return m_bar.Thickness() + 6; }
    void Redraw();
    void Paint(QPainter& dc);
    bool HandleMessage(const CLiteMessage& message);

    int Count() const { return m_count; }
    int TopIndex() const { return m_top; }
    int VisibleRows() const { return m_visible; }
    int HotRow() const { return m_hot; }
    int SelectedRow() const { return m_selected; }
    int RowHeight() const { return m_rowHeight; }
    const QRect& RowsRect() const { return m_rows; }
    const QRect& ListRect() const { return m_rect; }
    CLiteScrollBar& ScrollBar() { return m_bar; }
    bool IsPressing() const { return m_pressing; }

    void OnScrollBarDown(CLiteScrollBar* bar, int part, const CLiteMessage& message,
                         int& result) override;
    void OnScrollBarTrack(CLiteScrollBar* bar, int position) override;
    void OnScrollBarTrackEnd(CLiteScrollBar* bar, int position) override;

private:
    bool HandleMouse(const CLiteMessage& message);
    bool HandleKey(const CLiteMessage& message);
    void SelectByKey(int row);
    bool AllFit() const { return m_count <= m_visible; }

    ILiteListCallback* m_listener = nullptr;
    int m_id = 0;
    uint32_t m_style = 0;
    CLiteOwnerWidget* m_owner = nullptr;
    // m_rect is the whole list. m_rows is what remains for rows after the margins and, when shown,
    // the scroll bar.
    QRect m_rect, m_rows;
    QSize m_margins{4, 4};
    int m_rowHeight = 0, m_rowGap = 2;
    int m_count = 0, m_top = 0;
    // -1 means no such row.
    int m_hot = -1, m_pressed = -1, m_selected = -1;
    // Number of whole rows that fit, set by Layout. It stays 0 while there is no row height, and
    // then no bar is shown.
    int m_visible = 0;
    bool m_pressing = false;
    uint32_t m_pressMessage = 0;
    QPoint m_pressPoint;
    // The part of a wheel notch not yet turned into scrolling.
    int m_wheel = 0;
    bool m_marksLoaded = false;
    CShadedFrameImage m_selectedMark, m_hotMark;
    // The constructor gives the bar this list's address, so the list has to stay in one place in
    // memory.
    CLiteScrollBar m_bar;
};
