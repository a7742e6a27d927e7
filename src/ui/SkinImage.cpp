// Skin image loading and drawing.
#include "ui/SkinImage.h"

#include "ui/LiteMessage.h"

#include "platform/Folders.h"
#include "platform/Resource.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The bytes of a resource named "name.type": built in, looked up by name and type.
bool LoadBuiltInSkin(const std::string& resource, QByteArray& out) {
    // Splits the name at its last dot, so "AppIcon.2x.png" is looked up as name "AppIcon.2x" and
    // type "png". A name without a dot gets the fixed type "23".
    std::string part = resource;
    size_t slash = part.rfind('/');
    if (slash != std::string::npos) {
        // Resources live in the program itself; a module named before the "/" carries none here.
        part = part.substr(slash + 1);
    }
    size_t dot = part.rfind('.');
    std::string name = dot == std::string::npos ? part : part.substr(0, dot);
    std::string type = dot == std::string::npos ? std::string("23") : part.substr(dot + 1);
    const CBuiltInResource* found = FindBuiltInResource(type, name);
    // An empty resource counts as not found.
    if (!found || found->size == 0) {
        return false;
    }
    // This constructor copies the bytes, so the caller's array does not depend on the resource
    // table.
    out = QByteArray(reinterpret_cast<const char*>(found->data), qsizetype(found->size));
    return true;
}

bool ReadFileBeside(const std::string& name, QByteArray& out) {
    // Only plain file names are looked up on disk; a name with a "/" goes on to the built-in
    // resources.
    if (name.empty() || name.find('/') != std::string::npos) {
        return false;
    }
    std::string folder = GetModuleFolder();
    if (folder.empty()) {
        return false;
    }
    QFile file(QString::fromStdString(folder + "/" + name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    out = file.readAll();
    // An empty file counts as absent, which lets LoadForm turn to the built-in image.
    return !out.isEmpty();
}

// Loads one form; fromFile tells where it came from.
bool LoadForm(QImage& image, const std::string& name, bool allowFile, bool* fromFile) {
    // Cleared first, so that each failure below leaves a null image and not the previous picture.
    image = QImage();
    QByteArray data;
    // A file beside the program takes precedence over the built-in image of the same name. Once
    // its bytes are read, the built-in one is not consulted, even if they do not decode as PNG.
    bool file = allowFile && ReadFileBeside(name, data);
    if (!file && !LoadBuiltInSkin(name.substr(0, 260), data)) {
        return false;
    }
    if (fromFile) {
        *fromFile = file;
    }
    if (!image.loadFromData(data, "PNG")) {
        image = QImage();
        return false;
    }
    // Images with alpha are brought to one format with unmultiplied colours, which is what Blend
    // expects from its source. Images without alpha keep the format they were decoded to.
    if (image.format() != QImage::Format_ARGB32 && image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    return true;
}

// Gives null when the painter works on something other than a QImage, such as a widget or a
// pixmap. The drawing code uses this to decide whether it may touch pixels directly.
QImage* ImageDevice(QPainter& dc) {
    return dynamic_cast<QImage*>(dc.device());
}

// The painter's area on its device, in device pixels.
QRect DeviceRect(QPainter& dc, const QRect& logical) {
    // The device transform includes the pixel ratio, and the result is rounded outwards to whole
    // pixels. At ratio 1.5 a logical rectangle at (1, 1) of size 3 x 3 spans 1.5 to 6 and becomes
    // 1 to 6, five pixels wide.
    return dc.deviceTransform().mapRect(QRectF(logical)).toAlignedRect();
}

// Direct pixel writes bypass the painter's clipping, so the loops limit themselves to this
// rectangle. A clip of complex shape is reduced to its bounding box.
QRect DeviceClip(QPainter& dc, const QImage& device) {
    QRect bounds = device.rect();
    if (dc.hasClipping()) {
        QRectF clip = dc.clipBoundingRect();
        bounds &= dc.deviceTransform().mapRect(clip).toAlignedRect();
    }
    return bounds;
}

// Lays an unmultiplied colour over dst with weight a. The shift divides by 256, so white at full
// alpha over black gives 255 * 255 >> 8 = 254. The destination's alpha is kept and caps each
// channel, as premultiplied pixels require; on a fully transparent pixel the result therefore
// stays transparent.
inline QRgb Blend(QRgb dst, int r, int g, int b, int a) {
    int outR = (qRed(dst) * (255 - a) + r * a) >> 8;
    int outG = (qGreen(dst) * (255 - a) + g * a) >> 8;
    int outB = (qBlue(dst) * (255 - a) + b * a) >> 8;
    int alpha = qAlpha(dst);
    return qRgba(std::min(outR, alpha), std::min(outG, alpha), std::min(outB, alpha), alpha);
}

// Linear interpolation of two colours with alpha; n steps from a (at 0) towards b.
inline QRgb Mix(QRgb a, QRgb b, int i, int n) {
    // Prevents a division by zero for spans of one pixel or none. Otherwise the mix is plain
    // integer arithmetic: from 100 to 200, step 1 of 4 gives 125, and i equal to n gives b
    // exactly.
    if (n <= 0) {
        return a;
    }
    auto lerp = [&](int x, int y) { return x + (y - x) * i / n; };
    return qRgba(lerp(qRed(a), qRed(b)), lerp(qGreen(a), qGreen(b)), lerp(qBlue(a), qBlue(b)),
                 lerp(qAlpha(a), qAlpha(b)));
}

} // namespace

// Loads a single image without looking for a double-size form; CSkinImage::Load does that.
bool LoadSkinImage(QImage& image, const std::u16string& name, bool allowFile) {
    return LoadForm(image, QString::fromStdU16String(name).toStdString(), allowFile, nullptr);
}

bool CSkinImage::Load(const std::u16string& name) {
    Clear();
    std::string utf8 = QString::fromStdU16String(name).toStdString();
    bool fromFile = false;
    if (!LoadForm(m_normal, utf8, true, &fromFile)) {
        return false;
    }
    size_t dot = utf8.rfind('.');
    // The marker goes before the extension: "AppIcon.png" leads to "AppIcon.2x.png".
    std::string doubled =
        dot == std::string::npos ? utf8 + ".2x" : utf8.substr(0, dot) + ".2x" + utf8.substr(dot);
    bool doubleFromFile = false;
    // The double form is optional and must belong to the normal one. If the normal image came from
    // a file, a built-in double is refused, since a scaled display would otherwise show a
    // different picture. It must also be exactly twice as large, because source coordinates are
    // simply multiplied by the ratio.
    if (LoadForm(m_double, doubled, true, &doubleFromFile) && (doubleFromFile || !fromFile) &&
        m_double.size() == m_normal.size() * 2) {
        // Makes the image count as the same logical size as the normal one; DrawAlphaImage and the
        // frame classes read this ratio to convert their coordinates.
        m_double.setDevicePixelRatio(2.0);
    } else {
        m_double = QImage();
    }
    return true;
}

void CSkinImage::Clear() {
    m_normal = QImage();
    m_double = QImage();
}

const QImage& CSkinImage::ForRatio(qreal ratio) const {
    // Up to and including 1.25 the normal image is used, enlarged if needed; above it, for example
    // at 1.5, the double one is scaled down. Without a double form the normal one serves every
    // ratio.
    return ratio > 1.25 && !m_double.isNull() ? m_double : m_normal;
}

bool DrawAlphaImage(QPainter& dc, int x, int y, int w, int h, const QImage& image, int sx, int sy,
                    int sw, int sh) {
    // False means that there was nothing to draw; the painter has not been touched.
    if (image.isNull() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
        return false;
    }
    qreal ratio = image.devicePixelRatio();
    // The source rectangle arrives in logical units of the normal image. For a double form, sx =
    // 10 becomes pixel 20.
    QRect source(int(std::lround(sx * ratio)), int(std::lround(sy * ratio)),
                 int(std::lround(sw * ratio)), int(std::lround(sh * ratio)));
    QImage* device = ImageDevice(dc);
    // The loop below reads and writes 32-bit pixels directly, so other devices and formats go
    // through the painter, as do images without alpha.
    if (!image.hasAlphaChannel() || !device ||
        (device->format() != QImage::Format_ARGB32_Premultiplied &&
         device->format() != QImage::Format_RGB32 && device->format() != QImage::Format_ARGB32)) {
        dc.drawImage(QRectF(x, y, w, h), image, QRectF(source));
        return true;
    }
    QRect target = DeviceRect(dc, QRect(x, y, w, h));
    QImage part = image.copy(source);
    // From here on everything is counted in device pixels, so the part must not carry a ratio of
    // its own.
    part.setDevicePixelRatio(1.0);
    // Skipped when the sizes already agree, so that an unscaled image keeps its exact pixels.
    if (part.size() != target.size()) {
        part = part.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Scaling may return premultiplied pixels, and Blend would then multiply the colours by alpha
    // twice.
    part = part.convertToFormat(QImage::Format_ARGB32);
    // Being inside both the target and the device keeps the indexes into part and device in range.
    // If the two do not meet, the rectangle is empty and neither loop runs.
    QRect clip = target & DeviceClip(dc, *device);
    for (int py = clip.top(); py <= clip.bottom(); ++py) {
        auto* out = reinterpret_cast<QRgb*>(device->scanLine(py));
        const auto* in = reinterpret_cast<const QRgb*>(part.constScanLine(py - target.top()));
        for (int px = clip.left(); px <= clip.right(); ++px) {
            QRgb s = in[px - target.left()];
            out[px] = Blend(out[px], qRed(s), qGreen(s), qBlue(s), qAlpha(s));
        }
    }
    return true;
}

// Picks the form by the ratio of the device being painted on, so callers can give all coordinates
// in logical units.
bool DrawAlphaImage(QPainter& dc, int x, int y, int w, int h, const CSkinImage& image, int sx,
                    int sy, int sw, int sh) {
    QPaintDevice* device = dc.device();
    qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    return DrawAlphaImage(dc, x, y, w, h, image.ForRatio(ratio), sx, sy, sw, sh);
}

// The margins are logical pixels of the normal image and are stored even if loading fails; Draw
// then stops at its null check.
bool CNineGridImage::Load(const std::u16string& name, int left, int top, int right, int bottom,
                          bool opaqueCorners) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_opaqueCorners = opaqueCorners;
    return m_image.Load(name);
}

bool CNineGridImage::Draw(QPainter& dc, const QRect& r) const {
    if (m_image.IsNull()) {
        return false;
    }
    // A rectangle too small for the corners is left unpainted but still answers true, because
    // false is kept for a missing image.
    if (r.width() < m_left + m_right || r.height() < m_top + m_bottom) {
        return true;
    }
    int w = m_image.Width(), h = m_image.Height();
    // The corners must be painted first: on an image device the edges and the centre are not taken
    // from the skin but calculated from corner pixels read back from the device.
    auto corner = [&](int x, int y, int cw, int ch, int sx, int sy) {
        if (cw <= 0 || ch <= 0) {
            return;
        }
        if (m_opaqueCorners) {
            const QImage& img = m_image.ForRatio(dc.device()->devicePixelRatioF());
            qreal k = img.devicePixelRatio();
            dc.drawImage(QRectF(x, y, cw, ch), img, QRectF(sx * k, sy * k, cw * k, ch * k));
        } else {
            DrawAlphaImage(dc, x, y, cw, ch, m_image, sx, sy, cw, ch);
        }
    };
    corner(r.left(), r.top(), m_left, m_top, 0, 0);
    corner(RightOf(r) - m_right, r.top(), m_right, m_top, w - m_right, 0);
    corner(r.left(), BottomOf(r) - m_bottom, m_left, m_bottom, 0, h - m_bottom);
    corner(RightOf(r) - m_right, BottomOf(r) - m_bottom, m_right, m_bottom, w - m_right,
           h - m_bottom);

    QImage* device = ImageDevice(dc);
    if (!device) {
        // Only an image device can be read back; elsewhere the middle is the image stretched.
        const QImage& img = m_image.ForRatio(dc.device()->devicePixelRatioF());
        qreal k = img.devicePixelRatio();
        dc.drawImage(
            QRectF(r.adjusted(m_left, m_top, -m_right, -m_bottom)), img,
            QRectF(m_left * k, m_top * k, (w - m_left - m_right) * k, (h - m_top - m_bottom) * k));
        return true;
    }
    QRect d = DeviceRect(dc, r);
    // The margins are converted with the device's ratio, not the image's, because they now count
    // pixels on the device.
    qreal ratio = device->devicePixelRatio();
    int l = int(std::lround(m_left * ratio)), t = int(std::lround(m_top * ratio));
    int rr = int(std::lround(m_right * ratio)), b = int(std::lround(m_bottom * ratio));
    int x0 = d.left(), y0 = d.top(), x1 = RightOf(d), y1 = BottomOf(d);
    QRect clip = DeviceClip(dc, *device);
    // Reads ignore the clip and give 0 outside the device, while put writes only within the clip.
    auto pixel = [&](int x, int y) -> QRgb {
        if (!device->rect().contains(x, y)) {
            return 0;
        }
        return reinterpret_cast<const QRgb*>(device->constScanLine(y))[x];
    };
    auto put = [&](int x, int y, QRgb c) {
        if (clip.contains(x, y)) {
            reinterpret_cast<QRgb*>(device->scanLine(y))[x] = c;
        }
    };
    // Border columns: vertical runs between the pixels just above and just below their span.
    auto column = [&](int x) {
        // With y0 = 0, t = 4, y1 = 20 and b = 4 this fills rows 4 to 15 in 12 steps, from the
        // colour of row 3 towards that of row 16. Both rows belong to the corners already painted.
        QRgb top = pixel(x, y0 + t - 1), bottom = pixel(x, y1 - b);
        int n = (y1 - b) - (y0 + t);
        for (int y = y0 + t; y < y1 - b; ++y) {
            put(x, y, Mix(top, bottom, y - (y0 + t), n));
        }
    };
    for (int x = x0; x < x0 + l; ++x) {
        column(x);
    }
    for (int x = x1 - rr; x < x1; ++x) {
        column(x);
    }
    // Border rows and every centre row: horizontal runs between the columns beside them.
    auto row = [&](int y) {
        QRgb left = pixel(x0 + l - 1, y), right = pixel(x1 - rr, y);
        int n = (x1 - rr) - (x0 + l);
        for (int x = x0 + l; x < x1 - rr; ++x) {
            put(x, y, Mix(left, right, x - (x0 + l), n));
        }
    };
    // Has to follow the columns, since each centre row starts from the border pixels they wrote.
    // In the top and bottom border rows the pixels beside the gap come from the corners. With x0 =
    // 0, l = 5, x1 = 30 and rr = 5, columns 5 to 24 are filled between the colours of columns 4
    // and 25.
    for (int y = y0; y < y1; ++y) {
        row(y);
    }
    return true;
}

// One corner size and one border size serve all sides, so the image is expected to be symmetrical
// in its measures. A corner may be larger than the border is thick.
bool CShadedFrameImage::Load(const std::u16string& name, int cornerWidth, int cornerHeight,
                             int borderWidth, int borderHeight) {
    m_cw = cornerWidth;
    m_ch = cornerHeight;
    m_bw = borderWidth;
    m_bh = borderHeight;
    return m_image.Load(name);
}

// Unlike CNineGridImage::Draw this answers false both for a missing image and for a rectangle
// smaller than two corners. Everything is blended over what the device already shows.
bool CShadedFrameImage::Draw(QPainter& dc, const QRect& r) const {
    if (m_image.IsNull() || r.width() < 2 * m_cw || r.height() < 2 * m_ch) {
        return false;
    }
    QImage* device = ImageDevice(dc);
    if (device) {
        qreal ratio = device->devicePixelRatio();
        const QImage& img = m_image.ForRatio(ratio);
        qreal k = img.devicePixelRatio();
        int W = img.width(), H = img.height();
        // Image pixels in the chosen form, margins in device pixels.
        auto src = [&](int x, int y) {
            // Clamping keeps the sample positions valid even if the margins exceed the image.
            return img.pixel(std::clamp(x, 0, W - 1), std::clamp(y, 0, H - 1));
        };
        // Each margin is needed in two scales: k converts it to pixels of the chosen image, ratio
        // to pixels of the device. At ratio 1.5 with the double form, a margin of 10 is 20 image
        // pixels but 15 device pixels.
        int cw = int(std::lround(m_cw * k)), ch = int(std::lround(m_ch * k));
        int bw = int(std::lround(m_bw * k)), bh = int(std::lround(m_bh * k));
        int dcw = int(std::lround(m_cw * ratio)), dch = int(std::lround(m_ch * ratio));
        int dbw = int(std::lround(m_bw * ratio)), dbh = int(std::lround(m_bh * ratio));
        QRect d = DeviceRect(dc, r);
        int x0 = d.left(), y0 = d.top(), x1 = RightOf(d), y1 = BottomOf(d);
        QRect clip = DeviceClip(dc, *device);
        auto blend = [&](int x, int y, QRgb c) {
            if (clip.contains(x, y)) {
                QRgb* line = reinterpret_cast<QRgb*>(device->scanLine(y));
                line[x] = Blend(line[x], qRed(c), qGreen(c), qBlue(c), qAlpha(c));
            }
        };
        // Image column or row i of the border, scaled to the device's border width.
        auto imageIndex = [](int i, int deviceCount, int imageCount) {
            // With 3 device columns for 4 image columns, i = 0, 1, 2 selects image columns 0, 1
            // and 2.
            return deviceCount > 0 ? i * imageCount / deviceCount : 0;
        };
        int spanV = (y1 - dch) - (y0 + dch);
        for (int i = 0; i < dbw; ++i) {
            int ix = imageIndex(i, dbw, bw);
            // Each border column is sampled just inside the two corners, at its upper and lower
            // end, and the colours between are interpolated. Counting i from the outer edge on
            // both sides keeps the outermost shade outermost.
            QRgb lt = src(ix, ch), lb = src(ix, H - ch - 1);
            QRgb rt = src(W - 1 - ix, ch), rb = src(W - 1 - ix, H - ch - 1);
            for (int y = y0 + dch; y < y1 - dch; ++y) {
                // Dividing by spanV - 1 lets the last row reach the end colour: a span of 5 uses
                // steps 0 to 4 of 4. A span of 1 gives n = 0, for which Mix returns the first
                // colour.
                blend(x0 + i, y, Mix(lt, lb, y - (y0 + dch), spanV - 1));
                blend(x1 - 1 - i, y, Mix(rt, rb, y - (y0 + dch), spanV - 1));
            }
        }
        int spanH = (x1 - dcw) - (x0 + dcw);
        for (int i = 0; i < dbh; ++i) {
            int iy = imageIndex(i, dbh, bh);
            QRgb tl = src(cw, iy), tr = src(W - cw - 1, iy);
            QRgb bl = src(cw, H - 1 - iy), br = src(W - cw - 1, H - 1 - iy);
            for (int x = x0 + dcw; x < x1 - dcw; ++x) {
                blend(x, y0 + i, Mix(tl, tr, x - (x0 + dcw), spanH - 1));
                blend(x, y1 - 1 - i, Mix(bl, br, x - (x0 + dcw), spanH - 1));
            }
        }
        // The centre is a vertical gradient with one colour per row, sampled from a single image
        // column. It begins at the border width, not at the corner size, so with corners of 10 and
        // borders of 4 it also reaches 6 pixels under each corner.
        QRgb top = src(cw, bh), bottom = src(cw, H - bh - 1);
        int spanC = (y1 - dbh) - (y0 + dbh);
        for (int y = y0 + dbh; y < y1 - dbh; ++y) {
            QRgb c = Mix(top, bottom, y - (y0 + dbh), spanC - 1);
            for (int x = x0 + dbw; x < x1 - dbw; ++x) {
                blend(x, y, c);
            }
        }
    }
    // The corners come last, blended over the centre where the two overlap. DrawAlphaImage takes
    // logical coordinates and chooses the form itself, so the unscaled margins are used again
    // here.
    int W = m_image.Width(), H = m_image.Height();
    DrawAlphaImage(dc, r.left(), r.top(), m_cw, m_ch, m_image, 0, 0, m_cw, m_ch);
    DrawAlphaImage(dc, RightOf(r) - m_cw, r.top(), m_cw, m_ch, m_image, W - m_cw, 0, m_cw, m_ch);
    DrawAlphaImage(dc, r.left(), BottomOf(r) - m_ch, m_cw, m_ch, m_image, 0, H - m_ch, m_cw, m_ch);
    DrawAlphaImage(dc, RightOf(r) - m_cw, BottomOf(r) - m_ch, m_cw, m_ch, m_image, W - m_cw,
                   H - m_ch, m_cw, m_ch);
    return true;
}
