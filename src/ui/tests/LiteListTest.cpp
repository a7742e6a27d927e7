// The lite list's keys, wheel and auto-scroll, and the scroll bar's thumb.
#include "ui/LiteList.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Hosts a list with ten visible rows unless told otherwise. The expected top rows below follow
// from that: 30 rows can scroll down to row 20 at most.
class ListOwner : public CLiteOwnerWidget, public ILiteListCallbackHandler {
public:
    explicit ListOwner(int rows, int visibleRows = 10) {
        list.SetListener(this);
        list.SetOwner(this);
        list.SetRowHeight(20);
        list.SetRowGap(2);
        list.SetMargins(3, 3);
        // HeightFor() needs the row height, gap and margins, so these are set first. The layout
        // then uses the new size, and the rows come last.
        resize(200, list.HeightFor(visibleRows));
        list.Layout(rect());
        list.SetCount(rows);
    }
    bool HandleLiteMessage(const CLiteMessage& m) override { return list.HandleMessage(m); }
    void PaintLite(QPainter& dc, const QRect&) override { dc.fillRect(rect(), Qt::white); }
    void OnRowClick(CLiteList*, int row, uint32_t, const QPoint&) override { clicked = row; }

    bool Key(int key, bool ctrl = false) {
        CLiteMessage m;
        m.message = lite::WM_KEYDOWN;
        m.key = key;
        m.ctrl = ctrl;
        return Dispatch(m);
    }
    bool Wheel(int delta) {
        CLiteMessage m;
        m.message = lite::WM_MOUSEWHEEL;
        m.point = QPoint(20, 20);
        m.wheelDelta = delta;
        return Dispatch(m);
    }
    bool Mouse(uint32_t message, QPoint p) {
        CLiteMessage m;
        m.message = message;
        m.point = p;
        return Dispatch(m);
    }

    CLiteList list;
    int clicked = -1;
};

TEST(LiteList, RowsThatFitShowNoBarAndIgnoreScrolling) {
    ListOwner owner(5);
    EXPECT_TRUE(owner.list.ScrollBar().IsHidden());
    owner.list.ScrollBy(3);
    EXPECT_EQ(owner.list.TopIndex(), 0);
    // With nothing selected, Up starts from the end and picks the last of the five rows, index 4.
    EXPECT_TRUE(owner.Key(Qt::Key_Up));
    EXPECT_EQ(owner.list.SelectedRow(), 4);
}

TEST(LiteList, KeysMoveTheSelectionAndKeepItVisible) {
    struct Case {
        const char* name;
        int start; // selected row before the key; -1 none
        int key;
        bool ctrl;
        int selected;
        int top;
    };
    // In a page of ten, row 9 is the last one visible from the top. Down from there selects 10 and
    // scrolls by one; Page Down selects 19 and puts row 10 at the top. Page Down from row 3 stops
    // at row 9 first, without scrolling. With Ctrl the view moves and the selection stays.
    const Case cases[] = {
        {"down from none selects the first", -1, Qt::Key_Down, false, 0, 0},
        {"up from none selects the last", -1, Qt::Key_Up, false, 29, 20},
        {"up at the first stays", 0, Qt::Key_Up, false, 0, 0},
        {"down past the page scrolls", 9, Qt::Key_Down, false, 10, 1},
        {"page down selects the last visible", 3, Qt::Key_PageDown, false, 9, 0},
        {"page down again moves a page", 9, Qt::Key_PageDown, false, 19, 10},
        {"page up with none scrolls only", -1, Qt::Key_PageUp, false, -1, 0},
        {"end selects the last", 0, Qt::Key_End, false, 29, 20},
        {"ctrl+end scrolls without selecting", 0, Qt::Key_End, true, 0, 20},
        {"ctrl+down scrolls one row", -1, Qt::Key_Down, true, -1, 1},
    };
    for (const Case& c : cases) {
        ListOwner owner(30);
        // -1 leaves the new list as it is, without a selection.
        if (c.start >= 0) {
            owner.list.SetSelectedRow(c.start);
        }
        EXPECT_TRUE(owner.Key(c.key, c.ctrl)) << c.name;
        EXPECT_EQ(owner.list.SelectedRow(), c.selected) << c.name;
        EXPECT_EQ(owner.list.TopIndex(), c.top) << c.name;
    }
}

TEST(LiteList, EnterClicksTheSelectedRowOnly) {
    ListOwner owner(30);
    // Enter without a selected row is reported as not handled, and so is a letter key below, which
    // leaves them to others.
    EXPECT_FALSE(owner.Key(Qt::Key_Return));
    owner.list.SetSelectedRow(4);
    EXPECT_TRUE(owner.Key(Qt::Key_Return));
    EXPECT_EQ(owner.clicked, 4);
    EXPECT_FALSE(owner.Key(Qt::Key_A));
}

TEST(LiteList, WheelNotchesScaleWithTheRowCount) {
    struct Case {
        int rows;
        int delta;
        int top;
    };
    // Three notches towards the user: 3 × max(1, rows / 50) rows down, as far as rows remain.
    const Case cases[] = {{200, -360, 12}, {40, -360, 3}, {12, -360, 2}, {200, -60, 0}};
    for (const Case& c : cases) {
        ListOwner owner(c.rows);
        EXPECT_TRUE(owner.Wheel(c.delta));
        EXPECT_EQ(owner.list.TopIndex(), c.top) << c.rows << " rows";
    }
    // Half notches add up; a change of direction starts counting afresh.
    ListOwner owner(200);
    owner.Wheel(-60);
    owner.Wheel(-60);
    EXPECT_EQ(owner.list.TopIndex(), 4);
    // The half notch up is too small to move and is dropped when the direction turns again. The
    // full notch down then counts whole and goes from 4 to 8; with the half carried over, the list
    // would have stayed at 4.
    owner.Wheel(60);
    owner.Wheel(-120);
    EXPECT_EQ(owner.list.TopIndex(), 8);
}

TEST(LiteList, DraggingBelowClearsTheSelectionAndAutoScrollsFasterFurtherAway) {
    ListOwner owner(30);
    owner.show();
    ASSERT_TRUE(owner.Mouse(lite::WM_LBUTTONDOWN, QPoint(20, 10)));
    EXPECT_EQ(owner.list.SelectedRow(), 0);
    int bottom = BottomOf(owner.list.RowsRect());
    // One pixel below the rows is enough to drop the selection and start the timer.
    owner.Mouse(lite::WM_MOUSEMOVE, QPoint(20, bottom + 1));
    EXPECT_EQ(owner.list.SelectedRow(), -1);
    EXPECT_TRUE(owner.IsLiteTimerActive(kLiteListAutoScrollTimer));
    CLiteMessage tick;
    tick.message = lite::WM_TIMER;
    tick.timerId = kLiteListAutoScrollTimer;
    tick.point = QPoint(20, bottom + 1);
    // The tick is handed over directly instead of waiting for the real timer, so exactly one row
    // is scrolled.
    owner.HandleLiteMessage(tick);
    EXPECT_EQ(owner.list.TopIndex(), 1);
    // Distances from 0 to 200 map onto 250 down to 10. A distance of 1 gives 250 - 1.2 = 248.8,
    // cut to 248, and distances beyond 200 stay at 10.
    EXPECT_EQ(LiteMap(1, 0, 200, 250, 10), 248);
    EXPECT_EQ(LiteMap(200, 0, 200, 250, 10), 10);
    EXPECT_EQ(LiteMap(900, 0, 200, 250, 10), 10);
    // Letting go outside the rows ends the press and the timer without a click.
    owner.Mouse(lite::WM_LBUTTONUP, QPoint(20, bottom + 1));
    EXPECT_FALSE(owner.list.IsPressing());
    EXPECT_FALSE(owner.IsLiteTimerActive(kLiteListAutoScrollTimer));
    EXPECT_EQ(owner.clicked, -1);
}

TEST(LiteList, PressAndReleaseOnARowClicksIt) {
    ListOwner owner(30);
    QPoint p = owner.list.RowRect(2).center();
    owner.Mouse(lite::WM_LBUTTONDOWN, p);
    owner.Mouse(lite::WM_LBUTTONUP, p);
    EXPECT_EQ(owner.clicked, 2);
    // The press captured the mouse, and the release has to give it back or later input would still
    // go to this list.
    EXPECT_EQ(CLiteOwnerWidget::GetCapture(), nullptr);
}

// The thumb takes the page's share of the track but at least four thicknesses, 4 × 6 = 24. A page
// of 1 in 100 would get 2 of 200 pixels and is raised to 24, while 50 in 100 gets 100.
TEST(LiteScrollBar, ShortPagesGetAThumbOfFourThicknesses) {
    CLiteScrollBar bar;
    bar.SetHidden(false);
    bar.SetRect(QRect(0, 0, 6, 200));
    int thickness = bar.Thickness();
    ASSERT_EQ(thickness, 6);
    bar.SetPage(0, 100);
    EXPECT_EQ(bar.ThumbRect().height(), 24);
    bar.SetPage(1, 100);
    EXPECT_EQ(bar.ThumbRect().height(), 24);
    bar.SetPage(50, 100);
    EXPECT_EQ(bar.ThumbRect().height(), 100);
    // A track shorter than the minimum limits the thumb to its own length, 10 instead of 24.
    bar.SetRect(QRect(0, 0, 6, 10));
    bar.SetPage(0, 100);
    EXPECT_EQ(bar.ThumbRect().height(), 10);
    // A range whose end lies before its start is refused.
    EXPECT_FALSE(bar.SetRange(5, 4));
}

} // namespace
