#pragma once

#include "DisplayColors.h"
#include "TEcgPaper.h"

#include <QRect>
#include <QSize>

#include <vector>

class QPainter;
class QPixmap;
class TAverageBeatView;
class TBeatList;
class TOutOfRangeSource;
class TSignal;

// value × factor truncated, for non-negative values. The epsilon keeps a
// product such as 0.29 × 100 = 28.999999999999996 from losing a step, so a
// start taken from the scroll bar converts back to the same value.
int scaledCount(double value, double factor);

// What one page of the recorded-ECG browser shows; the pointers are borrowed
// for one rendering.
struct TBrowsePage
{
    enum { MouseNone = 0, MouseSelectBeat = 1, MouseCaliper = 2 };

    TSignal* signal = nullptr;
    TBeatList* beats = nullptr;
    TAverageBeatView* average = nullptr;
    TOutOfRangeSource* outOfRange = nullptr;
    bool averageVisible = false;
    double startTime = 0.0;
    double speed = 25.0;
    double gain = 10.0;
    bool visible[16] = {};
    bool inverted[16] = {};
    int order[16] = {};
    const TDisplayColorMap* colors = nullptr;
    int selectedBeat = -1;
    int mouseMode = MouseNone;
    bool caliperShown = false;
    bool caliperOnPanel = false;
    bool caliperDragging = false;
    int caliperChannel = 0;
    int caliperStart = 0;
    int caliperEnd = 0;
};

// The browser's page without the widget: grid, traces (one stroke a column
// when samples outnumber columns, else a polyline), out-of-range marks, lead
// labels, the selected beat, the average-beat panel, the time ruler, beat
// marks with RR numbers and the caliper. Any device; with a grid cache (the
// widget's) the grid is blitted, without one (paper) it is drawn.
class TBrowsePainter
{
public:
    static double panelSeconds(const TBrowsePage& page);
    static TEcgGeometry geometry(const TBrowsePage& page, const QSize& size, int widthMM);
    static double duration(const TEcgGeometry& g); // seconds of traces a page shows
    static QRect traceRect(const TBrowsePage& page, const TEcgGeometry& g);

    void render(QPainter& painter, const QSize& size, int widthMM, const TBrowsePage& page,
        QPixmap* gridCache);
    int channelOffset(int channel) const; // each row's centre value, as last rendered

private:
    void computeOffsets(int startSample, int windowSamples, const std::vector<int>& channels);
    void drawBackground(QPainter& painter, const TEcgGeometry& g);
    void drawSelectedBeat(QPainter& painter, const QRect& rect, double duration);
    void drawColumns(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        int startSample, int windowSamples, double duration);
    void drawPolyline(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        int startSample, int windowSamples, double duration);
    void drawPanel(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels);
    void drawRuler(QPainter& painter, const QRect& rect, double duration);
    void drawBeatMarks(QPainter& painter, const QRect& rect, double duration);
    void drawCaliper(QPainter& painter, const TEcgGeometry& g, const QRect& rect,
        const std::vector<int>& channels, double duration);

    TBrowsePage m_p; // the page being rendered
    QPixmap* m_gridCache = nullptr; // during a rendering; null on paper
    int m_channelOffset[16] = {};

    // Per-rendering scratch.
    std::vector<int> m_minima;
    std::vector<int> m_maxima;
    std::vector<char> m_marked;
};
