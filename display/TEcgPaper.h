#pragma once

#include "DisplayColors.h"

#include <QColor>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QSize>
#include <QVector>

#include <vector>

class QPixmap;
class TAverageBeatView;
class TOutOfRangeSource;
class TSignal;

// Geometry of a trace picture on millimetre paper, shared by the live sweep
// and the recorded-ECG browser. Integer arithmetic where the drawing fixes it.
struct TEcgGeometry
{
    int width = 0; // W, pixels
    int height = 0; // H, pixels
    int widthMM = 0; // whole millimetres as the paint device reports them
    bool valid = false; // false when the picture is under one centimetre wide
    double pixelsPerCm = 0.0;
    double pixelsPerMm = 0.0;
    double fullWindow = 0.0; // seconds the full width shows
    double panelSeconds = 0.0;
    int panelBeatWidth = 0; // pixels given to the average beat
    int sweepLeft = 0;
    int sweepWidth = 0;
    double window = 0.0; // seconds one page of traces shows

    bool hasWindow() const { return fullWindow > 0.0 && fullWindow < 1.0e9; }
};

// panelSeconds is 0 when no average-beat panel is shown.
TEcgGeometry ecgGeometry(const QSize& size, int widthMM, double speed, double panelSeconds);

// Pixels per sample step of a signal at a gain in mm/mV.
double ecgVerticalScale(const TSignal& signal, double pixelsPerCm, double gain);

// Background of one colour, then a dot at each millimetre crossing off the
// 5 mm lines, and the 5 mm lines.
void drawEcgGrid(QPainter& painter, const QSize& size, double pixelsPerMm, const QColor& background,
    const QColor& grid);

// The channel drawn in each display row, in row order: rows beyond the
// signal's channels, channels the signal lacks and hidden ones are left out.
std::vector<int> drawnChannels(const TSignal* signal, const bool visible[16], const int order[16]);

// Sets one entry of a per-channel table; false, nothing set, for an index off
// the table or a value it holds already, so callers redraw only on a change.
template <class T> bool setChannelEntry(T (&table)[16], int index, T value)
{
    if (index < 0 || index >= 16 || table[index] == value)
        return false;
    table[index] = value;
    return true;
}

// Channel names at the left of each row; inverted channels get a "-".
void drawLeadLabels(QPainter& painter, const TSignal& signal, const std::vector<int>& channels,
    const bool inverted[16], int height, const QColor& color);

// Pixel offsets far outside any picture are clamped before the int cast.
int truncatePixel(double value);

// One device pixel wide whatever the painter's scale.
QPen cosmeticPen(const QColor& color);

// Out-of-range strokes are always half transparent; a new background or grid
// colour drops the cached grid.
void storeDisplayColor(TDisplayColorMap& colors, QPixmap& gridCache, int role, const QColor& color);
QColor displayColor(const TDisplayColorMap& colors, int role); // invalid when unset

// Seconds of the average-beat panel, 0 when hidden or without an average.
double averagePanelSeconds(TAverageBeatView* average, bool visible);

// The grid is drawn once per picture size and blitted after that.
void drawCachedEcgGrid(QPainter& painter, QPixmap& cache, const TEcgGeometry& g,
    const QColor& background, const QColor& grid);

// The line between the average-beat panel and the traces; none at x 0.
void drawPanelBorder(QPainter& painter, int left, int height, const QColor& color);

// The flat dotted line of a panel row before any beat is averaged.
void drawEmptyAverage(QPainter& painter, int x0, int width, double yc, const QColor& color);

// Sets marked[x] for the columns strictly inside each out-of-range run of
// [from, to); column 0 is sample origin.
void markOutOfRangeColumns(TOutOfRangeSource& source, int channel, int from, int to, int origin,
    int windowSamples, int sweepWidth, std::vector<char>& marked);

// One stroke per column, batched, in markPen across marked columns.
// columnLine(x, line) returns false for a column left blank.
template <class ColumnLine>
void drawMarkedColumns(QPainter& painter, int columns, const std::vector<char>& marked,
    const QPen& tracePen, const QPen& markPen, QVector<QLine>& lines, ColumnLine columnLine)
{
    bool marking = false;
    painter.setPen(tracePen);
    lines.clear();
    QLine line;
    for (int x = 0; x < columns; ++x) {
        if (!columnLine(x, line))
            continue;
        const bool isMarked = marked[x] != 0;
        if (isMarked != marking) {
            painter.drawLines(lines);
            lines.clear();
            painter.setPen(isMarked ? markPen : tracePen);
            marking = isMarked;
        }
        lines.append(line);
    }
    painter.drawLines(lines);
}
