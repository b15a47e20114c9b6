#pragma once

#include "DisplayColors.h"
#include "TBeat.h"
#include "TBeatList.h"

#include <QColor>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QSize>
#include <QStaticText>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <vector>

class QPaintDevice;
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

// Pixels per sample step of a signal at a gain in mm/mV, on screen and paper.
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

// A row's lead label on screen and on paper: the channel name, with a "-"
// in front of an inverted channel.
QString leadLabelText(const TSignal& signal, int channel, bool inverted);
// The font of the lead labels, which the panel's level text takes too.
QFont leadLabelFont();
// Channel names at the left of each row; inverted channels get a "-".
void drawLeadLabels(QPainter& painter, const TSignal& signal, const std::vector<int>& channels,
    const bool inverted[16], int height, const QColor& color);

// Draws text with its baseline at (x, baseline), the very pixels drawText
// gives, from a layout kept in laidOut while the text stays the same.
void drawKeptText(
    QPainter& painter, QStaticText& laidOut, int x, int baseline, const QString& text);
// The same, with the ascent of the painter's font on its device already measured.
void drawKeptText(QPainter& painter, QStaticText& laidOut, int x, int baseline, const QString& text,
    qreal ascent);

// Pixel offsets far outside any picture are clamped before the int cast.
// Inline: the live panel and sweep call it for every value they draw.
inline int truncatePixel(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::max(-1.0e7, std::min(1.0e7, value)));
}

// One device pixel wide whatever the painter's scale.
QPen cosmeticPen(const QColor& color);

// Out-of-range strokes are always half transparent; a new background or grid
// colour drops the cached grid.
void storeDisplayColor(TDisplayColorMap& colors, QPixmap& gridCache, int role, const QColor& color);
QColor displayColor(const TDisplayColorMap& colors, int role); // invalid when unset

// Seconds of one average-beat segment, its samples over its signal's rate, on
// screen and paper alike; 0 without an average, a rate or samples.
double averageSegmentSeconds(TAverageBeatView* average);
// Seconds of the average-beat panel, 0 when hidden or without an average.
double averagePanelSeconds(TAverageBeatView* average, bool visible);
// Where the panel's average beats start, 2.5 mm in, on the live sweep and
// the browser alike.
int averagePanelLeft(const TEcgGeometry& g);

// The grid is drawn once per picture size and blitted after that.
void updateEcgGridCache(
    QPixmap& cache, const TEcgGeometry& g, const QColor& background, const QColor& grid);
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

// One stroke per column from first to columns - 1, batched, in markPen across
// marked columns. columnLine(x, line) returns false for a column left blank.
template <class ColumnLine>
void drawMarkedColumns(QPainter& painter, int columns, const std::vector<char>& marked,
    const QPen& tracePen, const QPen& markPen, QVector<QLine>& lines, ColumnLine columnLine,
    int first = 0)
{
    bool marking = false;
    painter.setPen(tracePen);
    lines.clear();
    QLine line;
    for (int x = std::max(first, 0); x < columns; ++x) {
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

// Widget-free drawing at true scale on any device (printer, PDF page,
// 300 dpi or 1-bit image), safe on pool threads: no QPixmap, no widget.

// Pixels per millimetre as the device reports itself: its size in pixels over
// its size in whole millimetres.
struct TPaperScale
{
    double xPerMm = 0.0;
    double yPerMm = 0.0;
    bool twoColour = false; // a 1-bit device: no grid, color0 strokes on color1

    bool isValid() const { return xPerMm > 0.0 && yPerMm > 0.0; }
    double x(double mm) const { return mm * xPerMm; }
    double y(double mm) const { return mm * yPerMm; }
};
TPaperScale paperScale(const QPaintDevice* device);

// A dot at every whole millimetre of r, from its top-left corner, in one
// drawPoints call, or on a PDF page one dotted line a row; then lines every
// 5 mm, vertical first.
void drawPaperGrid(QPainter& painter, const QRect& r, const TPaperScale& scale, const QPen& pen);

// Per-channel table reads: an index off the table reads false or 0.
inline bool channelFlag(const bool (&table)[16], int channel)
{
    return channel >= 0 && channel < 16 && table[channel];
}
inline double channelNumber(const double (&table)[16], int channel)
{
    return channel >= 0 && channel < 16 ? table[channel] : 0.0;
}

// One drawn row of a block of rows: each row takes height / entries of the
// row list; entries that are no channel of the signal are skipped and leave
// no gap.
struct TPaperRow
{
    int channel = 0;
    int top = 0; // r.top + trunc(k × row height)
    int centre = 0; // r.top + trunc((k + 0.5) × row height)
};
std::vector<TPaperRow> paperRows(
    const std::vector<int>& channels, int channelCount, const QRect& r);

// Vertices of one trace row, integer arithmetic: sample i of [first, last]
// at x = left + trunc((i - first) × pixelsPerSample) and
// y = centre - trunc(pixelsPerUnit × (sample - baseline)). Reads in chunks.
struct TTraceRow
{
    int left = 0;
    int centre = 0;
    double pixelsPerSample = 0.0;
    double pixelsPerUnit = 0.0; // negative for an inverted channel
    int baseline = 0;
};
void paperTraceVertices(TSignal& signal, int channel, int first, int last, const TTraceRow& row,
    QVector<QPoint>& vertices);

// The same picture either way; one polyline makes a far smaller PDF, where
// it also leaves out the vertices of straight runs.
enum class TTraceStroke { Polyline, LinePerSample };
void drawPaperTrace(QPainter& painter, const QVector<QPoint>& vertices, TTraceStroke stroke);

// The 1 mV pulse from (x, y) on the row's centre line: 2 mm level, the rise of
// height pixels, 3 mm level, the fall, 2 mm level; 7 mm in all.
void drawCalibrationPulse(QPainter& painter, int x, int y, int height, const TPaperScale& scale);

// The beats of a window in order: the one whose span holds start (else the
// first after it), then each next one while it begins before end. visit(beat)
// returns false to stop early.
template <class Visit> void walkBeats(TBeatList& beats, double start, double end, Visit visit);

// Beat ticks along a window with the RR numbers between them: for each valid
// beat, onBeat(beat), then with x = trunc((beat time - start) × pixelsPerSecond)
// tick(x) when x > 0 and rrText(x, previousX, beat) when the previous valid
// beat's x was not 0. Beats without the valid flag are passed over.
template <class OnBeat, class Tick, class RrText>
void walkBeatTicks(TBeatList& beats, double start, double end, double pixelsPerSecond,
    OnBeat onBeat, Tick tick, RrText rrText);

template <class Visit> void walkBeats(TBeatList& beats, double start, double end, Visit visit)
{
    TBeat beat;
    if (!beats.findAt(start, beat) && !beats.findFirstAfter(start, beat))
        return;
    while (beat.startTime < end) {
        if (!visit(beat))
            return;
        if (!beats.getNext(beat.index, beat))
            return;
    }
}

template <class OnBeat, class Tick, class RrText>
void walkBeatTicks(TBeatList& beats, double start, double end, double pixelsPerSecond,
    OnBeat onBeat, Tick tick, RrText rrText)
{
    int previousX = 0;
    walkBeats(beats, start, end, [&](const TBeat& beat) {
        if (!beat.valid)
            return true;
        onBeat(beat);
        const int x
            = truncatePixel((beat.globalValue(TBeat::GlobalBeatTime) - start) * pixelsPerSecond);
        if (x > 0)
            tick(x);
        if (previousX != 0)
            rrText(x, previousX, beat);
        previousX = x;
        return true;
    });
}
