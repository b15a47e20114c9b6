#pragma once

#include "DisplayColors.h"
#include "TAverageBeatView.h"
#include "TEcgPaper.h"
#include "TMonitorPainter.h"
#include "TOutOfRangeRuns.h"

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

class QTimer;
class TOutOfRangeSource;
class TSignal;
class TStMeasureSource;

// Live ECG on millimetre paper, swept left to right page by page, with an
// optional average-beat panel at the left. Every setter renders into the
// cached picture and repaints at once; paintEvent only blits. A refresh after
// new samples redraws and repaints only the columns (and the panel) whose
// drawing changed, and nothing when nothing did. The drawing is
// TMonitorPainter's; the widget keeps the state, the caches and what the
// picture shows. GUI thread only.
class QSignalMonitorDisplay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxChannels = 16;

    explicit QSignalMonitorDisplay(QWidget* parent = nullptr);
    ~QSignalMonitorDisplay() override;

    // None of the pointers is owned; callers keep them alive while set.
    void setSignal(TSignal* signal);
    void setSpeed(double mmPerSecond); // ignored unless positive and finite
    void setGain(double mmPerMv); // ignored unless positive and finite
    void setChannelVisible(int channel, bool visible);
    void setChannelOrder(int row, int channel);
    void setChannelInverted(int channel, bool inverted);
    void setAutoCenter(bool autoCenter);
    template <class Average> void setAverageBeat(Average* average)
    {
        setAverageBeatView(
            average ? std::make_unique<TAverageBeatViewOf<Average>>(average) : nullptr);
    }
    void setAverageBeat(std::nullptr_t) { setAverageBeatView(nullptr); }
    void setAverageBeatVisible(bool visible);
    void setStMeasureSource(TStMeasureSource* source);
    void setOutOfRangeSource(TOutOfRangeSource* source);
    void setColor(int role, const QColor& color); // neither renders nor repaints
    void refresh();

    QColor color(int role) const;
    double speed() const { return m_speed; }
    double gain() const { return m_gain; }
    bool autoCenter() const { return m_autoCenter; }
    int page() const { return m_page; }
    int channelOffset(int channel) const;
    int spinnerStep() const { return m_spinnerStep; }
    QPixmap picture() const { return QPixmap::fromImage(m_picture); } // a copy
    const QPixmap& gridCache() const { return m_gridCache; }

    // One rendering for a picture of the given size and millimetre width; the
    // widget runs it on its own picture. Updates the page and the offsets.
    void render(QPainter& painter, const QSize& size, int widthMM);
    TEcgGeometry geometryFor(const QSize& size, int widthMM);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sweep columns first to last whose drawing changed; empty while last < first.
    struct TColumnSpan
    {
        int first = 0;
        int last = -1;
        void add(int from, int to)
        {
            if (to < from)
                return;
            first = last < first ? from : std::min(first, from);
            last = std::max(last, to);
        }
    };

    void setAverageBeatView(std::unique_ptr<TAverageBeatView> view);
    // Without changed, computes the sweep afresh. With it, sweep is the one
    // the picture shows, of the same geometry and rows: it is brought up to
    // date in place, reading only the envelope bins new samples can reach
    // while the page stays, and every column whose drawing differs goes into
    // changed.
    bool computeSweep(const TEcgGeometry& g, const std::vector<int>& channels, TMonitorSweep& sweep,
        TColumnSpan* changed = nullptr);
    // The out-of-range columns of a row of the sweep; previousShown: the
    // first page is full, so the rest of the previous one shows.
    void markRow(int channel, const TMonitorSweep& sweep, int length, int sweepWidth,
        bool previousShown, std::vector<char>& marked);
    // Everything a full rendering draws within the rectangle, clipped to it.
    void renderRect(
        QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels, const QRect& r);
    bool refreshChangedColumns(); // false when only a full rendering will do
    // Draws again, straight into the picture, the pixels where the panel's
    // strokes as shown and as they are now differ, and gives them; false when
    // the panel's rectangle must be drawn instead.
    bool drawPanelChange(const TEcgGeometry& g, const std::vector<int>& channels, QRegion& changed);
    // Its steps. Whether the strokes shown and to show are all drawn pixel by
    // pixel, on a base ready for them:
    bool panelDrawnByPixels(
        const TEcgGeometry& g, const std::vector<int>& channels, const TMonitorScene& s);
    // The changed inks' pixels, in bands, as m_cover and its runs as m_coverRects:
    void coverInks(const QRect& bounds);
    void restoreBase(); // the grid and labels under the covered runs
    // Every stroke as it is now, where it reaches a covered pixel:
    void redrawCoveredStrokes(const QRect& bounds, const QRegion& changed, const TMonitorScene& s);
    // Everything the panel draws from, or what tells it unchanged.
    void panelState(
        const TEcgGeometry& g, const std::vector<int>& channels, std::vector<double>& state);
    void renderPicture(); // a full rendering of the widget's picture, noted for refresh
    void setPictureSize(const QSize& size);
    void renderAndRepaint();
    void tick();
    void turnSpinnerWhileEmpty();
    double panelSeconds();
    TMonitorScene scene() const; // what the painter draws from, as the widget's state stands

    TSignal* m_signal = nullptr;
    std::unique_ptr<TAverageBeatView> m_averageBeat;
    TStMeasureSource* m_stMeasureSource = nullptr;
    TOutOfRangeSource* m_outOfRangeSource = nullptr;
    bool m_averageBeatVisible = false;
    QImage m_picture;
    int m_pictureWidthMM = 0; // as a pixmap of its width on this screen would give
    QPixmap m_gridCache;
    double m_speed = 25.0;
    double m_gain = 10.0;
    bool m_channelVisible[MaxChannels];
    bool m_channelInverted[MaxChannels];
    int m_channelOrder[MaxChannels];
    TDisplayColorMap m_colors;
    int m_spinnerStep = 0;
    bool m_autoCenter = true;
    int m_page = -1;
    int m_channelOffset[MaxChannels];
    QTimer* m_timer; // child

    // What the picture shows, kept for the next refresh. m_sweepDrawn is
    // false unless m_picture holds a full rendering of m_sweep with these
    // settings and only samples have been added since.
    TMonitorSweep m_sweep;
    bool m_sweepComputed = false; // the last render drew columns
    bool m_sweepDrawn = false;
    QSize m_sweepSize;
    TEcgGeometry m_sweepGeometry;
    int m_sweepWidthMM = 0;
    int m_sweepLength = 0;
    std::vector<int> m_sweepChannels;
    TMonitorBaseTiles m_baseTiles; // the grid and labels cut into columns
    std::vector<double> m_panelState; // what the panel drew from
    int m_panelRight = -1; // the panelExtent of the picture
    std::vector<double> m_nextPanelState; // the refresh's, swapped in
    TPanelStrokes m_panelStrokes; // what the panel drew
    TPanelStrokes m_nextStrokes; // the refresh's, swapped in
    TOutOfRangeRuns m_outOfRange[MaxChannels]; // per signal channel
    TMonitorPainter m_painter; // keeps the level texts' layouts and ink widths
    // Scratch, kept to avoid allocating on every block.
    std::vector<int> m_rowMinima;
    std::vector<int> m_rowMaxima;
    std::vector<char> m_rowMarked;
    std::vector<QRect> m_panelInks;
    std::vector<char> m_cover;
    std::vector<QRect> m_coverRects;
};

// The live display's colour scheme operation; true when the name was known.
bool applyColorSchemeToMonitor(QSignalMonitorDisplay* display, const QString& name);
