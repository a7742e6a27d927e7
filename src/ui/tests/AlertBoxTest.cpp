// Notification boxes: lines, size, stacking, fades and time-outs on a clock the test moves,
// hover, and clicks on the text.
#include "UiTestSupport.h"
#include "ui/AlertBoxController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// A clock that moves only when the test says so.
class AlertBoxTest : public testing::Test {
protected:
    // The controller is a single shared object, so what a test changes in it has to be undone in
    // TearDown.
    void SetUp() override {
        controller = CAlertBoxController::GetInstance();
        controller->SetClock([this] { return now; });
    }
    // Boxes still in shown are closed, and the list has to drain before the clock is reset. The
    // clock lambda holds this fixture's this pointer, so it must not stay in the controller after
    // the test.
    void TearDown() override {
        for (CAlertBox* box : shown) {
            controller->Close(box);
        }
        WaitFor([&] { return controller->ListedCount() == 0; });
        controller->SetClock({});
    }
    // Returns after the box is listed, has a window and has begun to fade in, so tests can use
    // Window() directly. A negative timeout makes a box that does not time out. The box is also
    // noted in shown for TearDown.
    CAlertBox* Show(const QString& text, std::vector<uint32_t> ids = {}, int timeout = 3000,
                    IAlertBoxClickCallback* click = nullptr) {
        CAlertBox* box = controller->Show(nullptr, text, std::move(ids),
                                          QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"),
                                          timeout, click);
        EXPECT_TRUE(WaitFor([&] { return box && controller->IsListed(box) && box->Window(); }));
        // The fade-in has begun (10 ms after the window was made).
        EXPECT_TRUE(WaitFor([&] { return box->Window()->IsFading(); }));
        shown.push_back(box);
        return box;
    }
    // Moves the clock and lets the box's timers run.
    void Advance(int64_t ms) {
        // The fake clock jumps first. The real wait then gives the window's timers a chance to
        // fire and see the new time, and pending idle work runs last. A long jump therefore costs
        // about 120 ms.
        now += ms;
        QTest::qWait(120);
        CIdleRunner::RunPending();
    }
    // Waits up to 5 real seconds for the box to leave the list, then forgets the pointer so that
    // TearDown does not close it again.
    bool Gone(CAlertBox* box) {
        bool gone = WaitFor([&] { return !controller->IsListed(box); }, 5000);
        if (gone) {
            shown.erase(std::remove(shown.begin(), shown.end(), box), shown.end());
        }
        return gone;
    }
    // Sends the message straight to the window, so the result does not depend on where the real
    // pointer is.
    void Hover(CAlertBoxWindow* w, bool inside) {
        CLiteMessage m;
        m.message = inside ? lite::WM_MOUSEMOVE : lite::WM_MOUSELEAVE;
        m.point = inside ? w->rect().center() : QPoint(-1, -1);
        w->Dispatch(m);
    }

    CAlertBoxController* controller = nullptr;
    int64_t now = 1000000;
    std::vector<CAlertBox*> shown;
};

TEST_F(AlertBoxTest, SplitsTitleAndBodyAndKeepsItsWidthWithinBounds) {
    // Text without a line break is all title; otherwise the break separates the title from the
    // body and belongs to neither.
    CAlertBox* one = Show(QStringLiteral("Processing clipped data..."));
    EXPECT_EQ(one->Title(), QStringLiteral("Processing clipped data..."));
    EXPECT_TRUE(one->Body().isEmpty());
    CAlertBox* two = Show(QStringLiteral("Notes added: 2.\nClick to open them"));
    EXPECT_EQ(two->Title(), QStringLiteral("Notes added: 2."));
    EXPECT_EQ(two->Body(), QStringLiteral("Click to open them"));
    // 300 wide letters ask for far more than the upper bound of 340 pixels, while the short text
    // must still get at least 170.
    CAlertBox* wide = Show(QString(300, QChar('W')));
    int width = wide->Window()->width();
    EXPECT_LE(width, 20 * 17);
    EXPECT_GE(one->Window()->width(), 10 * 17);
}

TEST_F(AlertBoxTest, ANewBoxStacksAboveTheOthers) {
    CAlertBox* first = Show(QStringLiteral("Notes added: 1."));
    CAlertBox* second = Show(QStringLiteral("Notes added: 22 with a longer line."));
    QRect a = first->Window()->frameGeometry(), b = second->Window()->frameGeometry();
    // Holds when the newer box, which has the longer text, starts at or to the left of the older
    // one.
    EXPECT_EQ(b.left(), std::min(a.left(), b.left()));
    EXPECT_EQ(BottomOf(b) + 2, a.top());
}

TEST_F(AlertBoxTest, FadesInThenTimesOutAndFadesOutWhenTheMouseIsAway) {
    CAlertBox* box = Show(QStringLiteral("Notes added: 1."));
    CAlertBoxWindow* w = box->Window();
    // The fade-in is still running after 250 ms and over after 550 ms. The time-out starts to
    // count once it has ended.
    Advance(250);
    EXPECT_TRUE(w->IsFading());
    EXPECT_GT(w->Opacity(), 0.3);
    Advance(300);
    EXPECT_FALSE(w->IsFading());
    EXPECT_TRUE(w->IsTimeoutRunning());

    // The mouse rests on the box past its time-out: it stays.
    Hover(w, true);
    // Longer than the 3000 ms time-out, so the hover alone keeps the box here.
    Advance(5000);
    EXPECT_TRUE(controller->IsListed(box));
    EXPECT_FALSE(w->IsFading());
    // Once the mouse leaves the count starts again.
    Hover(w, false);
    // The full 3000 ms run again from the moment the mouse left: after 2000 the box still rests,
    // and after 3100 it fades.
    Advance(2000);
    EXPECT_FALSE(w->IsFading());
    Advance(1100);
    EXPECT_TRUE(w->IsFading());
    // The mouse coming back during the fade brings it back to full opacity.
    Advance(1000);
    Hover(w, true);
    EXPECT_FALSE(w->IsFading());
    EXPECT_EQ(w->Opacity(), 1.0);
    Hover(w, false);
    // Two jumps are needed: the first passes the time-out and starts the fade-out, and the second
    // outlasts the fade.
    Advance(3100);
    Advance(4100);
    EXPECT_TRUE(Gone(box));
}

TEST_F(AlertBoxTest, AProgressBoxStaysUntilClosed) {
    CAlertBox* box = Show(QStringLiteral("Processing clipped data..."), {}, -1);
    Advance(600);
    // Twenty times the usual time-out, with the mouse never over the box.
    Advance(60000);
    EXPECT_TRUE(controller->IsListed(box));
    EXPECT_FALSE(box->Window()->IsTimeoutRunning());
    controller->Close(box);
    // Close() takes the box off the list at once, so no wait is needed.
    EXPECT_FALSE(controller->IsListed(box));
    shown.clear();
    // Closing it again leaves it alone.
    controller->Close(box);
}

TEST_F(AlertBoxTest, ClickingTheTextOpensTheNotesOnlyWithNotesAndInsideIt) {
    struct Click : IAlertBoxClickCallback {
        void OnAlertBoxClick(CAlertBox* box) override {
            // Copied during the call, because the box is closed before the next case while the ids
            // are compared afterwards.
            ids = box->GetNoteIds();
            ++count;
        }
        std::vector<uint32_t> ids;
        int count = 0;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        bool releaseOutside;
        int clicks;
    };
    const Case cases[] = {
        {"notes, inside", {7, 9}, false, 1},
        {"no notes", {}, false, 0},
        {"released outside", {7}, true, 0},
    };
    // The Click object lives for one round, so its box is closed before the round ends and the
    // callback pointer goes out of use.
    for (const Case& c : cases) {
        Click click;
        CAlertBox* box = Show(QStringLiteral("Notes added: 2."), c.ids, 3000, &click);
        CAlertBoxWindow* w = box->Window();
        QPoint text = w->TextRect().center();
        auto send = [&](uint32_t message, QPoint p) {
            CLiteMessage m;
            m.message = message;
            m.point = p;
            w->Dispatch(m);
        };
        // The same order as with a real mouse: the move makes the text hot, then come press and
        // release.
        send(lite::WM_MOUSEMOVE, text);
        // Text without notes does not react to the mouse, which matches the missing click further
        // down.
        EXPECT_EQ(w->IsTextHot(), !c.ids.empty()) << c.name;
        send(lite::WM_LBUTTONDOWN, text);
        // The point (1, 1) lies outside the text, so a press that began on the text is given up by
        // releasing elsewhere.
        send(lite::WM_LBUTTONUP, c.releaseOutside ? QPoint(1, 1) : text);
        EXPECT_EQ(click.count, c.clicks) << c.name;
        if (c.clicks) {
            EXPECT_EQ(click.ids, c.ids);
        }
        controller->Close(box);
        shown.clear();
    }
}

} // namespace
