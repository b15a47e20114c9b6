#pragma once

#include "DisplayColors.h"
#include "TEcgPaper.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QVector>

#include <map>
#include <vector>

class QPaintDevice;
class QPainter;
class QSize;
class TAverageBeatView;
class TSignal;
class TStMeasureSource;
class TVector;
struct TRgb32Pixels;

// The sweep as computed for a rendering: per drawn row, each column's
// envelope and out-of-range mark.
struct TMonitorSweep
{
    int pageStart = 0;
    int windowSamples = 0;
    int cursor = 0;
    int columns = 0; // columns drawn left of the cursor's gap and beyond it
    std::vector<std::vector<int>> minima;
    std::vector<std::vector<int>> maxima;
    std::vector<std::vector<char>> marked;
};

// One stroke of the average-beat panel as drawn, for telling which pixels a
// change of the panel reaches. Reference and Average are one column's
// vertical line, the paths' strokes one segment of a polyline.
struct TPanelStroke
{
    enum Kind { Reference, Average, ReferencePath, AveragePath, Dotted, Mark, Text };
    int kind = Average;
    QLine line; // a text's position in p1, its index among the texts in x2
    QRect ink; // every pixel the stroke may ink lies within
};

// The panel's strokes in drawing order, and the level texts they write.
struct TPanelStrokes
{
    std::vector<TPanelStroke> strokes;
    std::vector<QString> texts;
};

// What one drawing of the live display shows; the pointers are borrowed for
// one drawing.
struct TMonitorScene
{
    TSignal* signal = nullptr;
    TAverageBeatView* average = nullptr;
    TStMeasureSource* stMeasure = nullptr;
    bool averageVisible = false;
    double gain = 10.0;
    const bool* inverted = nullptr; // per channel, 16 entries
    const int* offsets = nullptr; // each channel's centre value, 16 entries
    const TDisplayColorMap* colors = nullptr;
};

// The grid and lead labels of a picture cut into narrow columns, and what
// they were drawn from. Kept by the caller between drawings.
struct TMonitorBaseTiles
{
    qint64 grid = 0; // the grid cache's cacheKey
    QColor label;
    std::vector<int> channels;
    std::vector<bool> inverted;
    std::vector<QPixmap> tiles;
    QImage image; // the whole of them, as one image

    void clear() { tiles.clear(); }
};

// The live display's picture without the widget: grid, lead labels, the
// sweep's traces with their out-of-range marks and cursor, the average-beat
// panel with its ST marks and level texts, and the spinner before the first
// samples. Each step draws onto any painter; the caller chooses which steps
// reach a rectangle. Keeps the layouts and measures of the level texts.
class TMonitorPainter
{
public:
    // A marked column's 2-pixel stroke reaches its neighbours.
    static constexpr int StrokeReach = 2;

    static QRect spinnerRect(const QSize& size);
    // The panel writes a lead's ST level, in millimetres at 10 mm/mV, from 1 mm up.
    static QString levelText(double level);
    // levelText(level) for a lead, kept while its level stays well inside
    // the tenth it was written for: levels move a little every beat, their
    // texts seldom.
    const QString& levelTextOf(int lead, double level);

    void drawBackground(
        QPainter& painter, const TEcgGeometry& g, const TMonitorScene& s, QPixmap& gridCache);
    void drawLabels(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        const TMonitorScene& s);
    // Background, grid and labels within r, blitted from tiles, which are
    // drawn afresh when what they show changed. With pixels (the painter's
    // own, clipped to r) they are copied there straight from the tiles' image.
    void drawBase(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        const TMonitorScene& s, QPixmap& gridCache, TMonitorBaseTiles& tiles, const QRect& r,
        const TRgb32Pixels* pixels = nullptr);
    // Columns from..to of the sweep, with the panel border and the cursor
    // where they fall in that range. With pixels (the painter's own) the
    // traces' one-pixel strokes are written there straight.
    void drawSweep(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        const TMonitorSweep& sweep, int from, int to, const TMonitorScene& s,
        const TRgb32Pixels* pixels = nullptr);
    // The page as a polyline, for windows with fewer samples than columns.
    void drawPolyline(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        const TMonitorScene& s);
    void drawPanel(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels,
        const TMonitorScene& s);
    // The strokes drawPanel draws on device, in its order.
    void panelStrokes(const TEcgGeometry& g, const std::vector<int>& channels,
        const TMonitorScene& s, const QPaintDevice* device, TPanelStrokes& panel);
    // One of panel's texts as drawPanel writes it; the painter's font is the label font.
    void drawPanelText(QPainter& painter, const TPanelStrokes& panel, const TPanelStroke& stroke,
        const TMonitorScene& s);
    // Brings tiles (and their image) up to date; false where the picture has no grid.
    bool updateBase(const TEcgGeometry& g, const std::vector<int>& channels, const TMonitorScene& s,
        QPixmap& gridCache, TMonitorBaseTiles& tiles);
    // The rightmost column the panel draws into on device, -1 without one.
    int panelExtent(const TEcgGeometry& g, const std::vector<int>& channels, const TMonitorScene& s,
        const QPaintDevice* device);
    void drawSpinner(QPainter& painter, const QSize& size, int step);
    void forgetTextInk() // when the device's metrics change
    {
        m_levelInk.clear();
        m_levelBoxes.clear();
        m_ascentDpi = -1;
    }

private:
    struct PanelPainter;
    struct PanelRecorder;
    enum class Shape { None, Lines, Points };
    // One average's strokes, into m_lines or m_points.
    Shape averageShape(const TVector& values, int x0, int width, double yc, double k);
    template <class Out>
    void walkPanel(
        const TEcgGeometry& g, const std::vector<int>& channels, const TMonitorScene& s, Out& out);
    // Where a level text drawn at (0, baseline 0) may ink, on device.
    QRect levelTextInk(const QString& text, const QPaintDevice* device);
    void drawLevelText(QPainter& painter, int x, int baseline, const QString& text);

    struct TLevelMemo
    {
        bool valid = false;
        double tenth = 0.0; // the millimetres the text writes
        QString text;
    };
    std::vector<TLevelMemo> m_levelMemo; // per lead

    // Scratch, kept to avoid allocating on every block.
    QVector<QLine> m_lines;
    QVector<QPoint> m_points;
    std::map<QString, QStaticText> m_levelTexts; // each level text laid out
    std::map<QString, int> m_levelInk; // a level text's ink width on the device
    std::map<QString, QRect> m_levelBoxes; // and where it may ink, from its baseline
    QFont m_ascentFont; // m_ascent is this font's on a device of m_ascentDpi
    int m_ascentDpi = -1;
    qreal m_ascent = 0.0;
};
