#pragma once

#include <QLine>
#include <QRect>
#include <QRgb>

#include <algorithm>

// An RGB32 picture's pixels, for strokes and copies written straight where a
// painter on it (no transform, opaque, aliased) clipped to `clip` would draw
// the same pixels: through the painter a one-pixel line or a copied strip
// costs far more than its pixels.
struct TRgb32Pixels
{
    uchar* bits = nullptr;
    qsizetype stride = 0;
    QRect clip; // within the picture

    quint32* at(int x, int y) const
    {
        return reinterpret_cast<quint32*>(bits + static_cast<qsizetype>(y) * stride) + x;
    }
};

// The raster engine's blend of a premultiplied colour over a pixel: each
// channel times a / 255, rounded as it rounds.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// A premultiplied colour over one pixel, as a solid pen lays it.
inline void blendPixel(quint32& pixel, quint32 color)
{
    const quint32 keep = qAlpha(~color);
    pixel = keep == 0 ? color : color + byteMul(pixel, keep);
}

// A vertical one-pixel line of a cosmetic solid pen (line.x1() == line.x2()),
// as the painter draws it: every row from its top to the row above its lower
// end, or its one row; a premultiplied colour. Within one call the painter
// links a line to the one before only where they run different ways, so a
// run of columns drawn together must all run one way.
inline void plotColumnLine(const TRgb32Pixels& pixels, const QLine& line, quint32 color)
{
    const int x = line.x1();
    if (x < pixels.clip.left() || x > pixels.clip.right())
        return;
    const int lo = std::min(line.y1(), line.y2());
    const int hi = std::max(line.y1(), line.y2());
    const int from = std::max(lo, pixels.clip.top());
    const int to = std::min(hi == lo ? hi : hi - 1, pixels.clip.bottom());
    if (from > to)
        return;
    quint32* pixel = pixels.at(x, from);
    const qsizetype step = pixels.stride / static_cast<qsizetype>(sizeof(quint32));
    if (qAlpha(color) == 255) {
        for (int y = from; y <= to; ++y, pixel += step)
            *pixel = color;
        return;
    }
    for (int y = from; y <= to; ++y, pixel += step)
        blendPixel(*pixel, color);
}
