#pragma once

#include "DisplayColors.h"
#include "TAverageBeatView.h"
#include "TEcgPaper.h"

#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

class QTimer;
class TOutOfRangeSource;
class TSignal;
class TStMeasureSource;

// Live ECG on millimetre paper, swept left to right page by page, with an
// optional average-beat panel at the left. Every setter renders into the
// cached picture and repaints at once; paintEvent only blits. GUI thread only.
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
    const QPixmap& picture() const { return m_picture; }
    const QPixmap& gridCache() const { return m_gridCache; }

    // One rendering for a picture of the given size and millimetre width; the
    // widget runs it on its own picture. Updates the page and the offsets.
    void render(QPainter& painter, const QSize& size, int widthMM);
    TEcgGeometry geometryFor(const QSize& size, int widthMM);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setAverageBeatView(std::unique_ptr<TAverageBeatView> view);
    void renderAndRepaint();
    void tick();
    double panelSeconds();
    void drawBackground(QPainter& painter, const TEcgGeometry& g);
    void drawColumns(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels);
    void drawPolyline(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels);
    void drawPanel(QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels);
    void drawAverage(
        QPainter& painter, const TVector& values, int x0, int width, double yc, double k);
    void drawSpinner(QPainter& painter, const QSize& size);

    TSignal* m_signal = nullptr;
    std::unique_ptr<TAverageBeatView> m_averageBeat;
    TStMeasureSource* m_stMeasureSource = nullptr;
    TOutOfRangeSource* m_outOfRangeSource = nullptr;
    bool m_averageBeatVisible = false;
    QPixmap m_picture;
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

    // Per-rendering scratch, kept to avoid allocating on every block.
    std::vector<int> m_minima;
    std::vector<int> m_maxima;
    std::vector<char> m_marked;
};
