// plskingen: draws the skin images of the user interface, at 1x and 2x, into a folder
// (resources/skins/ of the source tree). The artwork is made here so it can be changed in code
// and regenerated; the PNGs are committed and compiled in as resources.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Painter = std::function<void(QPainter&, QSizeF)>;

// Sizes are in 1x pixels. main multiplies them by the scale and passes the result to paint, so a
// painter works out its own unit from the size it receives.
struct SkinDef {
    const char* name;
    int width;
    int height;
    // Called once per scale with the full pixel size of the image. No transform is set on the
    // QPainter, so coordinates are plain image pixels.
    Painter paint;
};

// A rounded outline whose outside is opaque near-black: the notification cuts those pixels away
// to give its window the rounded shape.
void PaintAlertBackground(QPainter& p, QSizeF size, QColor border, QColor top, QColor bottom) {
    // k is the size of one 1x pixel: 13 wide gives 1, 26 wide gives 2. The divisor has to equal
    // the width in kSkins, or borders and radii come out at the wrong thickness.
    qreal k = size.width() / 13.0;
    // Painted before the outline, so what the rounded shape leaves uncovered at the corners stays
    // opaque black.
    p.fillRect(QRectF(QPointF(0, 0), size), QColor(0, 0, 0));
    QRectF r(0, 0, size.width(), size.height());
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    QPainterPath path;
    path.addRoundedRect(r, 4.0 * k, 4.0 * k);
    // Smoothing would mix border and black along the corners into shades that belong to neither,
    // so a pixel here is either inside the outline or untouched background.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(path, border);
    QPainterPath inner;
    // The border is what remains of the first fill around this smaller shape: a ring k wide. The
    // radius shrinks by the same k, from 4 to 3, so both curves share a centre and the ring keeps
    // its thickness in the corners.
    inner.addRoundedRect(r.adjusted(k, k, -k, -k), 3.0 * k, 3.0 * k);
    p.fillPath(inner, fill);
}

// Unlike the alert background, this paints nothing outside its outline, so the corners keep the
// transparency main filled in.
void PaintPill(QPainter& p, QSizeF size, QColor border, QColor top, QColor bottom) {
    qreal k = size.width() / 11.0;
    p.setRenderHint(QPainter::Antialiasing, true);
    // A pen straddles the line it draws. Insetting by half its width puts the outer edge of the
    // border exactly on the image edge: at 2x k is 2, the rectangle runs from 1 to 21 and the
    // stroke covers 0 to 22.
    QRectF r(0.5 * k, 0.5 * k, size.width() - k, size.height() - k);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    p.setPen(QPen(border, k));
    p.setBrush(fill);
    p.drawRoundedRect(r, 4.0 * k, 4.0 * k);
}

void PaintSelection(QPainter& p, QSizeF size, QColor border, QColor top, QColor bottom) {
    // Based on a width of 7. With half the pen added, the outer radius is 3k, which leaves one
    // straight 1x column between the left and right corners.
    qreal k = size.width() / 7.0;
    p.setRenderHint(QPainter::Antialiasing, true);
    QRectF r(0.5 * k, 0.5 * k, size.width() - k, size.height() - k);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    p.setPen(QPen(border, k));
    p.setBrush(fill);
    p.drawRoundedRect(r, 2.5 * k, 2.5 * k);
}

// The box holds the end points of the strokes, and the round caps reach half the width further, so
// callers leave a margin. A box from 1 to 6 with width 1.4 paints from 0.3 to 6.7, inside a 7
// pixel image.
void PaintCross(QPainter& p, QRectF box, QColor colour, qreal width) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

// The product mark: a blue tile with a white page whose corner is folded, and a ribbon.
void PaintLogo(QPainter& p, QSizeF size) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // The drawing uses a 48 by 48 grid, and s converts it to pixels: 1 at 1x, 2 at 2x. Shapes are
    // painted back to front, so their order decides what covers what.
    qreal s = size.width() / 48.0;
    QRectF tile(2 * s, 2 * s, 44 * s, 44 * s);
    QLinearGradient blue(0, tile.top(), 0, tile.bottom());
    blue.setColorAt(0.0, QColor(122, 166, 242));
    blue.setColorAt(1.0, QColor(64, 112, 206));
    p.setPen(QPen(QColor(48, 90, 170), 1.0 * s));
    p.setBrush(blue);
    p.drawRoundedRect(tile, 9 * s, 9 * s);

    QPainterPath page;
    page.moveTo(13 * s, 10 * s);
    page.lineTo(28 * s, 10 * s);
    // This slanted edge cuts off the corner. The fold below fills the page-side half of the same 8
    // by 8 square, and the other half still shows the blue tile.
    page.lineTo(36 * s, 18 * s);
    page.lineTo(36 * s, 38 * s);
    page.lineTo(13 * s, 38 * s);
    page.closeSubpath();
    // Without this the tile's dark pen would also outline the page and the fold.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(28 * s, 10 * s);
    fold.lineTo(28 * s, 18 * s);
    fold.lineTo(36 * s, 18 * s);
    fold.closeSubpath();
    p.setBrush(QColor(200, 216, 244));
    p.drawPath(fold);
    p.setPen(QPen(QColor(150, 176, 222), 1.6 * s, Qt::SolidLine, Qt::RoundCap));
    // The rules start below the ribbon, which ends at 19. Their caps add 0.8 at both ends, giving
    // 16.2 to 32.8, well within the page's 13 to 36.
    for (qreal y : {23.0, 27.5, 32.0}) {
        p.drawLine(QPointF(17 * s, y * s), QPointF(32 * s, y * s));
    }
    // A ribbon marks the page as kept.
    QPainterPath ribbon;
    ribbon.moveTo(16 * s, 10 * s);
    ribbon.lineTo(22 * s, 10 * s);
    ribbon.lineTo(22 * s, 19 * s);
    // The middle of the lower edge is 2.5 units higher than its two ends, which makes the
    // swallow-tail notch.
    ribbon.lineTo(19 * s, 16.5 * s);
    ribbon.lineTo(16 * s, 19 * s);
    ribbon.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(238, 120, 40));
    p.drawPath(ribbon);
}

// The name becomes the file name. A width changed here needs the same change in the divisor of its
// painter: 13 for the alert backgrounds, 11 for the pills, 7 for the selection. LiteControlsTest
// repeats these names and sizes, apart from AppIcon.
const SkinDef kSkins[] = {
    {"AlertBox_Bkgr", 13, 57,
     [](QPainter& p, QSizeF s) {
         PaintAlertBackground(p, s, QColor(140, 158, 186), QColor(255, 255, 255),
                              QColor(236, 241, 249));
     }},
    {"AlertBox_BkgrHi", 13, 57,
     [](QPainter& p, QSizeF s) {
         PaintAlertBackground(p, s, QColor(84, 132, 214), QColor(255, 255, 255),
                              QColor(222, 234, 251));
     }},
    {"AlertBox_Close", 19, 19,
     [](QPainter& p, QSizeF s) {
         qreal k = s.width() / 19.0;
         p.setRenderHint(QPainter::Antialiasing, true);
         p.setPen(Qt::NoPen);
         // Black at alpha 26 of 255, about a tenth, darkens whatever lies beneath instead of
         // hiding it.
         p.setBrush(QColor(0, 0, 0, 26));
         p.drawEllipse(QRectF(1.5 * k, 1.5 * k, 16 * k, 16 * k));
         PaintCross(p, QRectF(6.5 * k, 6.5 * k, 6 * k, 6 * k), QColor(85, 85, 85), 1.6 * k);
     }},
    {"AlertBox_Logo", 48, 48, PaintLogo},
    {"AppIcon", 48, 48, PaintLogo},
    {"TagEditor_Tag_Focus", 11, 15,
     [](QPainter& p, QSizeF s) {
         PaintPill(p, s, QColor(86, 136, 212), QColor(214, 228, 250), QColor(196, 215, 246));
     }},
    {"TagEditor_Tag_Hover", 11, 15,
     [](QPainter& p, QSizeF s) {
         PaintPill(p, s, QColor(160, 188, 228), QColor(243, 247, 253), QColor(228, 237, 250));
     }},
    {"TagEditor_Tag_Pushed", 11, 15,
     [](QPainter& p, QSizeF s) {
         // The gradient runs the other way from Focus and Hover, darker at the top, so the pill
         // looks pressed in.
         PaintPill(p, s, QColor(70, 116, 190), QColor(184, 206, 242), QColor(200, 218, 247));
     }},
    {"TagEditor_Tag_Button", 7, 7,
     [](QPainter& p, QSizeF s) {
         qreal k = s.width() / 7.0;
         PaintCross(p, QRectF(1 * k, 1 * k, 5 * k, 5 * k), QColor(80, 96, 120), 1.4 * k);
     }},
    {"SelRect_Normal", 7, 28,
     [](QPainter& p, QSizeF s) {
         PaintSelection(p, s, QColor(125, 162, 206), QColor(220, 235, 252), QColor(193, 220, 252));
     }},
    {"SelRect_Hover", 7, 28,
     [](QPainter& p, QSizeF s) {
         PaintSelection(p, s, QColor(184, 214, 251), QColor(250, 251, 253), QColor(235, 243, 253));
     }},
    {"LiteScrollbar_Bkgr", 6, 6,
     [](QPainter& p, QSizeF s) {
         p.setRenderHint(QPainter::Antialiasing, true);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(0, 0, 0, 22));
         // With half the width as radius, the 6 by 6 image is a full circle.
         p.drawRoundedRect(QRectF(QPointF(0, 0), s), s.width() / 2, s.width() / 2);
     }},
    {"LiteScrollbar_Thumb", 6, 6,
     [](QPainter& p, QSizeF s) {
         p.setRenderHint(QPainter::Antialiasing, true);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(150, 150, 150));
         // The radius shrinks by the same half pixel as the rectangle, so at 1x this is a circle 5
         // across, centred in the track's circle of 6.
         p.drawRoundedRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1), s.width() / 2 - 0.5,
                           s.width() / 2 - 0.5);
     }},
};

} // namespace

// Exit codes are 2 for wrong usage, 1 when the folder or an image cannot be written, and 0 when
// both scales of every skin were saved. The first failed write ends the run, and images saved
// before it stay on disk.
int main(int argc, char** argv) {
    // Has to come before the argument check: Qt takes its own options, such as -platform, out of
    // argc and argv, and what is left should be the folder alone.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plskingen FOLDER\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") resolves against the QDir itself, so it creates the named folder together with
    // its missing parents.
    if (!folder.exists() && !folder.mkpath(".")) {
        std::fprintf(stderr, "plskingen: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const SkinDef& skin : kSkins) {
        for (int scale : {1, 2}) {
            QImage image(skin.width * scale, skin.height * scale, QImage::Format_ARGB32);
            // A new QImage holds undefined pixels, and several painters leave parts untouched, so
            // this fill is what makes those parts transparent.
            image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is saved; a QPainter should no
                // longer be active on an image that is being written out.
                QPainter p(&image);
                skin.paint(p, QSizeF(image.width(), image.height()));
            }
            // AppIcon becomes AppIcon.png at 1x and AppIcon.2x.png at 2x.
            QString name = QString::fromLatin1(skin.name) +
                           (scale == 1 ? QStringLiteral(".png") : QStringLiteral(".2x.png"));
            if (!image.save(folder.filePath(name), "PNG")) {
                std::fprintf(stderr, "plskingen: cannot write %s\n", qPrintable(name));
                return 1;
            }
        }
    }
    return 0;
}
