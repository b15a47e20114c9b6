#include "TEcgPaper.h"

#include "TChannel.h"
#include "TSignal.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>
#include <cmath>

TEcgGeometry ecgGeometry(const QSize& size, int widthMM, double speed, double panelSeconds)
{
    TEcgGeometry g;
    g.width = size.width();
    g.height = size.height();
    g.widthMM = widthMM;
    const int cm = widthMM / 10;
    if (g.width <= 0 || g.height <= 0 || cm <= 0 || !(speed > 0.0))
        return g;
    g.valid = true;
    g.pixelsPerCm = static_cast<double>(g.width) / cm;
    g.pixelsPerMm = g.pixelsPerCm / 10.0;
    g.fullWindow = widthMM / speed;
    g.panelSeconds = panelSeconds > 0.0 ? panelSeconds : 0.0;
    // A panel wider than the picture (very high speeds) leaves no sweep.
    g.panelBeatWidth
        = std::min(g.width, std::max(0, truncatePixel(g.width * g.panelSeconds / g.fullWindow)));
    g.sweepLeft = g.panelBeatWidth == 0 ? 0 : g.panelBeatWidth + truncatePixel(g.pixelsPerCm * 0.5);
    g.sweepWidth = g.width - g.sweepLeft;
    g.window = g.panelSeconds > 0.0 ? g.fullWindow - g.panelSeconds - 5.0 / speed : g.fullWindow;
    return g;
}

double ecgVerticalScale(const TSignal& signal, double pixelsPerCm, double gain)
{
    return signal.unitsPerLsb() * pixelsPerCm * gain / 10.0;
}

void drawEcgGrid(QPainter& painter, const QSize& size, double pixelsPerMm, const QColor& background,
    const QColor& grid)
{
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(QRect(0, 0, w, h), background);
    if (!(pixelsPerMm > 0.0) || !std::isfinite(pixelsPerMm))
        return;
    painter.setPen(QPen(QBrush(grid), 1.0, Qt::SolidLine));
    QVector<QPointF> dots;
    int i = 0;
    for (double x = 0.0; x < w; x += pixelsPerMm, ++i) {
        if (i % 5 == 0)
            continue;
        int j = 0;
        for (double y = 0.0; y < h; y += pixelsPerMm, ++j)
            if (j % 5 != 0)
                dots.append(QPointF(x, y));
    }
    painter.drawPoints(dots.constData(), dots.size());
    const double major = 5.0 * pixelsPerMm;
    QVector<QLineF> lines;
    for (double x = 0.0; x < w; x += major)
        lines.append(QLineF(x, 0.0, x, h));
    for (double y = 0.0; y < h; y += major)
        lines.append(QLineF(0.0, y, w, y));
    painter.drawLines(lines);
}

std::vector<int> drawnChannels(const TSignal* signal, const bool visible[16], const int order[16])
{
    std::vector<int> channels;
    if (signal == nullptr)
        return channels;
    const int count = std::min(signal->channelCount(), 16);
    for (int row = 0; row < count; ++row) {
        const int c = order[row];
        if (c >= 0 && c < count && visible[c])
            channels.push_back(c);
    }
    return channels;
}

void drawLeadLabels(QPainter& painter, const TSignal& signal, const std::vector<int>& channels,
    const bool inverted[16], int height, const QColor& color)
{
    if (channels.empty())
        return;
    QFont font("Helvetica", 12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    const int fontHeight = painter.fontMetrics().height();
    const double rowHeight = static_cast<double>(height) / channels.size();
    double y = 0.0;
    for (int c : channels) {
        QString text = QString::fromUtf8(signal.channel(c)->name());
        if (inverted[c])
            text.prepend('-');
        if (!text.isEmpty())
            painter.drawText(4, static_cast<int>(y) + fontHeight, text);
        y += rowHeight;
    }
}

int truncatePixel(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::max(-1.0e7, std::min(1.0e7, value)));
}
