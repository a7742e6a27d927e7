// Skin images (loading, the override beside the program, alpha blending) and lite buttons.
#include "platform/Folders.h"
#include "ui/LiteButtonBar.h"

#include <QApplication>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The sizes are the 1x sizes from the kSkins table in SkinGen.cpp and have to change together with
// it.
TEST(SkinImage, EveryNamedSkinLoadsAtItsSizeWithADoubleForm) {
    struct Case {
        const char16_t* name;
        int width, height;
    };
    const Case cases[] = {
        {u"AlertBox_Bkgr.png", 13, 57},        {u"AlertBox_BkgrHi.png", 13, 57},
        {u"AlertBox_Close.png", 19, 19},       {u"AlertBox_Logo.png", 48, 48},
        {u"TagEditor_Tag_Focus.png", 11, 15},  {u"TagEditor_Tag_Hover.png", 11, 15},
        {u"TagEditor_Tag_Pushed.png", 11, 15}, {u"TagEditor_Tag_Button.png", 7, 7},
        {u"SelRect_Normal.png", 7, 28},        {u"SelRect_Hover.png", 7, 28},
        {u"LiteScrollbar_Bkgr.png", 6, 6},     {u"LiteScrollbar_Thumb.png", 6, 6},
    };
    for (const Case& c : cases) {
        CSkinImage image;
        ASSERT_TRUE(image.Load(c.name)) << QString::fromStdU16String(c.name).toStdString();
        EXPECT_EQ(image.Size(), QSize(c.width, c.height));
        EXPECT_TRUE(image.Normal().hasAlphaChannel());
        const QImage& doubled = image.ForRatio(2.0);
        EXPECT_EQ(doubled.size(), QSize(2 * c.width, 2 * c.height));
        // A ratio of 2 makes the doubled image cover the same logical area as the normal one, so
        // layout code need not know which is drawn.
        EXPECT_EQ(doubled.devicePixelRatio(), 2.0);
    }
    QImage missing;
    // A name that has no image fails and leaves the target null.
    EXPECT_FALSE(LoadSkinImage(missing, u"TagEditor_Tag_Arrow.png", true));
    EXPECT_TRUE(missing.isNull());
}

TEST(SkinImage, AFileBesideTheProgramReplacesTheBuiltInImage) {
    QString path = QString::fromStdString(GetModuleFolder()) + "/TagEditor_Tag_Button.png";
    // 9 by 5 differs from the built-in 7 by 7, so the size alone shows which image was loaded.
    QImage replacement(9, 5, QImage::Format_ARGB32);
    replacement.fill(Qt::red);
    ASSERT_TRUE(replacement.save(path, "PNG"));
    CSkinImage image;
    bool loaded = image.Load(u"TagEditor_Tag_Button.png");
    // Removed before the assertion, which would leave the test on failure; a file left behind
    // would change what later tests load.
    QFile::remove(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(image.Size(), QSize(9, 5));
    // The built-in double form would show the old picture on a high-DPI screen.
    EXPECT_EQ(image.ForRatio(2.0).size(), QSize(9, 5));
}

// A channel becomes source × alpha / 256 plus destination × (255 - alpha) / 256, with fractions
// dropped. Opaque white gives 255 × 255 / 256 = 254. A transparent source still turns 200 into 199
// and 100 into 99. At alpha 128 red gets 127 and blue 255 × 127 / 256 = 126.
TEST(DrawAlphaImage, BlendsThroughTheSourceAlphaDividingBy256) {
    struct Case {
        const char* name;
        QRgb source;
        QRgb destination;
        QRgb expected;
    };
    const Case cases[] = {
        {"opaque white loses one step", qRgba(255, 255, 255, 255), qRgb(0, 0, 0),
         qRgb(254, 254, 254)},
        {"transparent keeps 255/256 of the destination", qRgba(255, 0, 0, 0), qRgb(200, 100, 0),
         qRgb(199, 99, 0)},
        {"half alpha mixes", qRgba(255, 0, 0, 128), qRgb(0, 0, 255), qRgb(127, 0, 126)},
    };
    for (const Case& c : cases) {
        QImage source(2, 2, QImage::Format_ARGB32);
        source.fill(QColor::fromRgba(c.source));
        QImage device(4, 4, QImage::Format_ARGB32_Premultiplied);
        device.fill(QColor::fromRgb(c.destination));
        {
            // The block ends the painter before the pixels are read.
            QPainter dc(&device);
            EXPECT_TRUE(DrawAlphaImage(dc, 1, 1, 2, 2, source, 0, 0, 2, 2)) << c.name;
        }
        EXPECT_EQ(device.pixel(1, 1), c.expected | 0xFF000000u) << c.name;
        // The draw starts at (1, 1), so this corner has to keep its colour exactly, without the
        // loss of one step.
        EXPECT_EQ(device.pixel(0, 0), c.destination | 0xFF000000u) << c.name;
    }
}

TEST(NineGridImage, KeepsTheCornersAndShadesTheMiddleAtAnySize) {
    CNineGridImage grid;
    ASSERT_TRUE(grid.Load(u"TagEditor_Tag_Hover.png", 5, 5));
    for (qreal ratio : {1.0, 2.0}) {
        // 80 by 30 pixels at ratio 1 and 160 by 60 at ratio 2. With the ratio set on the image,
        // the same logical rectangle fills both.
        QImage device((QSizeF(80, 30) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        device.setDevicePixelRatio(ratio);
        device.fill(Qt::white);
        {
            QPainter dc(&device);
            EXPECT_TRUE(grid.Draw(dc, QRect(0, 0, 80, 30)));
        }
        // The middle is filled from the border colours: not white, and even along a row.
        QPoint mid = (QPointF(40, 15) * ratio).toPoint();
        EXPECT_NE(device.pixel(mid), qRgb(255, 255, 255));
        EXPECT_EQ(device.pixel(mid), device.pixel(mid + QPoint(int(10 * ratio), 0)));
    }
}

// A minimal host that passes messages and painting on to its bar. Mouse() goes through Dispatch(),
// so a press takes the same route as one from the window.
class ButtonOwner : public CLiteOwnerWidget {
public:
    ButtonOwner() { resize(300, 40); }
    bool HandleLiteMessage(const CLiteMessage& m) override { return bar.HandleMessage(m); }
    void PaintLite(QPainter& dc, const QRect&) override { bar.Paint(dc); }
    bool Mouse(uint32_t message, QPoint p) {
        CLiteMessage m;
        m.message = message;
        m.point = p;
        return Dispatch(m);
    }
    CLiteButtonBar bar{0, this};
};

// Acts as the parent that receives button commands and records their ids in order of arrival.
class CommandSink : public QWidget, public ILiteCommandTarget {
public:
    void OnLiteCommand(int id, QWidget*) override { commands.push_back(id); }
    std::vector<int> commands;
};

TEST(LiteButton, OnlyALeftPressReleasedInsideClicks) {
    struct Case {
        const char* name;
        uint32_t down, up;
        QPoint release;
        // The point (5, 5) in the cases is a marker for "inside" and is replaced below by a real
        // point in the button. Other points are used as they are.
        bool clicks;
    };
    const Case cases[] = {
        {"left inside", lite::WM_LBUTTONDOWN, lite::WM_LBUTTONUP, QPoint(5, 5), true},
        {"left released outside", lite::WM_LBUTTONDOWN, lite::WM_LBUTTONUP, QPoint(250, 5), false},
        {"right inside", lite::WM_RBUTTONDOWN, lite::WM_RBUTTONUP, QPoint(5, 5), false},
    };
    for (const Case& c : cases) {
        CommandSink sink;
        auto* owner = new ButtonOwner;
        // The sink now owns the host and deletes it at the end of the round, hence the new without
        // a delete.
        owner->setParent(&sink);
        // The bar has its area before the button is added, so the button's rectangle can be read
        // straight afterwards.
        owner->bar.Layout(QRect(0, 0, 300, 40));
        CLiteButton* button = owner->bar.AddButton(7, -1, 0, QStringLiteral("Tag"));
        QPoint inside = button->GetRect().topLeft() + QPoint(2, 2);
        EXPECT_TRUE(owner->Mouse(c.down, inside)) << c.name;
        // The right button pushes the button down as well; it differs in sending no command on
        // release.
        EXPECT_TRUE(button->IsPushed()) << c.name;
        owner->Mouse(lite::WM_MOUSEMOVE, c.release == QPoint(5, 5) ? inside : c.release);
        EXPECT_TRUE(owner->Mouse(c.up, c.release == QPoint(5, 5) ? inside : c.release));
        EXPECT_FALSE(button->IsTracking()) << c.name;
        // Lets a posted command arrive before it is counted, and also gives an unwanted one the
        // chance to show up.
        QApplication::processEvents();
        EXPECT_EQ(sink.commands.size(), c.clicks ? 1u : 0u) << c.name;
    }
}

// The button covers x 10 to 12. Its hit area is widened by one pixel on both sides to 9 to 13, so
// 8 and 14 miss.
TEST(LiteButton, AThinButtonIsHitInAStripFivePixelsWide) {
    ButtonOwner owner;
    CLiteButton button(1, 0, &owner);
    button.SetRect(QRect(10, 0, 3, 20));
    struct Case {
        int x;
        bool hit;
    };
    for (Case c : {Case{8, false}, Case{9, true}, Case{13, true}, Case{14, false}}) {
        CLiteMessage m;
        m.message = lite::WM_LBUTTONDOWN;
        m.point = QPoint(c.x, 5);
        EXPECT_EQ(button.HandleMessage(m), c.hit) << c.x;
        if (c.hit) {
            // A press that hits captures the mouse. It is let go here so that the next case starts
            // without a capture.
            CLiteOwnerWidget::ReleaseCapture();
        }
    }
}

TEST(LiteButtonBar, ButtonsThatDoNotFitAreClipped) {
    ButtonOwner owner;
    owner.bar.SetStyle(LBB_CLIPTRAILING);
    owner.bar.SetGap(8);
    // 30 letters are too wide for 60 pixels but fit into 600, so the same button changes state
    // with the layout alone.
    CLiteButton* wide = owner.bar.AddButton(1, -1, 0, QString(30, QChar('w')));
    owner.bar.Layout(QRect(0, 0, 60, 30));
    EXPECT_TRUE(wide->IsClipped());
    owner.bar.Layout(QRect(0, 0, 600, 30));
    EXPECT_FALSE(wide->IsClipped());
    // An empty area clips the button instead of leaving it at its old place.
    owner.bar.Layout(QRect());
    EXPECT_TRUE(wide->IsClipped());
    // Makes id 1 free again for the button "a" below.
    owner.bar.RemoveButton(1);
    owner.bar.Layout(QRect(0, 0, 60, 30));
    CLiteButton* a = owner.bar.AddButton(1, -1, 0, QStringLiteral("a"));
    CLiteButton* b = owner.bar.AddButton(2, -1, 0, QString(20, QChar('b')));
    EXPECT_FALSE(a->IsClipped());
    EXPECT_TRUE(b->IsClipped());
    // With true the search passes over clipped buttons, so it ends at "a" although "b" was added
    // later.
    EXPECT_EQ(owner.bar.LastButton(true), a);
}

} // namespace
