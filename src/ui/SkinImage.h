// Skin images: PNGs loaded by name (a file of that name beside the program wins over the
// built-in resource), drawn through their alpha, as nine-grids or as shaded frames.
#pragma once

#include <QImage>
#include <QRect>

#include <string>

class QPainter;

// Loads the PNG named name (for example "AlertBox_Logo.png") into image. With allowFile, a file
// of that name in the program's folder replaces the built-in image. Any image held before is
// dropped. False, image null, when neither exists or the data do not decode.
bool LoadSkinImage(QImage& image, const std::u16string& name, bool allowFile);

// A skin image with its double-resolution form ("Name.2x.png") for high-DPI screens; sizes are
// those of the normal form. A normal form taken from a file beside the program only takes a
// double form from a file too, so an override is never shadowed by a built-in picture.
class CSkinImage {
public:
    bool Load(const std::u16string& name);
    void Clear();
    bool IsNull() const { return m_normal.isNull(); }
    int Width() const { return m_normal.width(); }
    int Height() const { return m_normal.height(); }
    QSize Size() const { return m_normal.size(); }
    // The form to draw on a device of this pixel ratio, its devicePixelRatio set.
    const QImage& ForRatio(qreal ratio) const;
    const QImage& Normal() const { return m_normal; }

private:
    QImage m_normal;
    QImage m_double;
};

// Draws the part (sx, sy, sw, sh) of image, in the image's logical pixels, stretched to (x, y,
// w, h). On an image device every pixel becomes (destination × (255 − a) + source × a) / 256
// with the source's alpha a; an image without alpha is simply stretched. False, nothing drawn,
// for a null image or an empty rectangle.
bool DrawAlphaImage(QPainter& dc, int x, int y, int w, int h, const QImage& image, int sx, int sy,
                    int sw, int sh);
bool DrawAlphaImage(QPainter& dc, int x, int y, int w, int h, const CSkinImage& image, int sx,
                    int sy, int sw, int sh);

// An image stretched to any rectangle: its corners are drawn as they are, the borders and the
// centre are shaded from the corners' edge pixels as they lie on the device.
class CNineGridImage {
public:
    bool Load(const std::u16string& name, int left, int top, int right, int bottom,
              bool opaqueCorners = false);
    // left = top = a, right = bottom = b.
    bool Load(const std::u16string& name, int a, int b) { return Load(name, a, a, b, b); }
    void Clear() { m_image.Clear(); }
    bool IsNull() const { return m_image.IsNull(); }
    // False when no image is loaded.
    bool Draw(QPainter& dc, const QRect& rect) const;
    const CSkinImage& Image() const { return m_image; }

private:
    CSkinImage m_image;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    bool m_opaqueCorners = false;
};

// A frame of gradients taken from the image's own border pixels, with its corners on top; used
// for the row marks of lite lists.
class CShadedFrameImage {
public:
    bool Load(const std::u16string& name, int cornerWidth, int cornerHeight, int borderWidth,
              int borderHeight);
    bool Load(const std::u16string& name, int a, int b) { return Load(name, a, a, b, b); }
    bool IsNull() const { return m_image.IsNull(); }
    // Draws nothing (false) without an image or when rect is smaller than twice the corners.
    bool Draw(QPainter& dc, const QRect& rect) const;

private:
    CSkinImage m_image;
    int m_cw = 0, m_ch = 0, m_bw = 0, m_bh = 0;
};
