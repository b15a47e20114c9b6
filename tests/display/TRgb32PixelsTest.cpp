#include "TRgb32Pixels.h"

#include "TEcgPaper.h"

#include <QImage>
#include <QPainter>
#include <QVector>

#include <gtest/gtest.h>
#include <random>

namespace {

QImage noise(std::mt19937& random, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

} // namespace

// The live display writes its traces' one-pixel strokes straight into its
// picture; they must be the pixels the painter's cosmetic pen lays for a
// lead's run of columns, drawn in one call, whatever the strokes' way up,
// length, clip or colour.
TEST(TRgb32Pixels, AColumnLineIsThePaintersCosmeticLine)
{
    const QSize size(40, 60);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> row(-30, size.height() + 30);
    std::uniform_int_distribution<int> extent(0, 25);
    std::uniform_int_distribution<int> byte(0, 255);
    const QRect clips[] = { QRect(QPoint(0, 0), size), QRect(5, 7, 20, 30), QRect(0, 0, 1, 1),
        QRect(-10, -10, 100, 100) };
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        QColor color(byte(random), byte(random), byte(random));
        if (round % 3 == 1)
            color.setAlpha(byte(random)); // the lower alphas of a colour scheme
        else if (round % 3 == 2)
            color.setAlpha(round % 2 == 0 ? 0 : 254);
        const QRect clip = clips[round % 4];
        // A trace's strokes all run one way: up, or down on an inverted lead.
        const bool up = round % 2 == 0;
        QVector<QLine> lines;
        for (int x = -3; x < size.width() + 3; ++x) {
            if (x % 11 == 5)
                continue; // a column left blank, as the sweep's gap
            const int y = row(random);
            // Points, short strokes and strokes past either edge.
            const int length = x % 7 == 0 ? 0 : (x % 13 == 0 ? 2000 : extent(random));
            lines.append(QLine(x, y, x, up ? y - length : y + length));
        }

        const QImage start = noise(random, size);
        QImage painted = start;
        {
            QPainter painter(&painted);
            painter.setClipRect(clip);
            painter.setPen(cosmeticPen(color));
            painter.drawLines(lines);
        }
        QImage plotted = start;
        const TRgb32Pixels pixels { plotted.bits(), plotted.bytesPerLine(),
            clip.intersected(plotted.rect()) };
        for (const QLine& line : lines)
            plotColumnLine(pixels, line, qPremultiply(color.rgba()));
        ASSERT_EQ(plotted, painted) << "colour " << qPrintable(color.name(QColor::HexArgb));
    }
}
