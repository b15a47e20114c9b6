#pragma once

#include "DisplayColors.h"
#include "TAverageBeatView.h"
#include "TBrowsePainter.h"
#include "TEcgPaper.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

class QScrollBar;
class TBeatList;
class TOutOfRangeSource;
class TSignal;

// A stored recording page by page on millimetre paper, with a scroll bar,
// a time ruler, beat marks with RR numbers, the selected beat, an optional
// average-beat panel and a caliper. A shell over TBrowsePainter: drawing is
// lazy, every change marks the picture stale and the next paint renders it
// once. GUI thread only.
class QSignalBrowseDisplay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxChannels = 16;
    static constexpr int ScrollBarHeight = 16;

    enum MouseMode { MouseNone = 0, MouseSelectBeat = 1, MouseCaliper = 2 };

    explicit QSignalBrowseDisplay(QWidget* parent = nullptr);
    ~QSignalBrowseDisplay() override;

    // None of the pointers is owned; callers keep them alive while set.
    void setSignal(TSignal* signal);
    void setStartTime(double seconds); // negative starts become 0; non-finite ignored
    void setSpeed(double mmPerSecond); // ignored unless positive and finite
    void setGain(double mmPerMv); // ignored unless positive and finite
    void setBeatList(TBeatList* beats);
    template <class Average> void setAverageBeat(Average* average)
    {
        setAverageBeatView(
            average ? std::make_unique<TAverageBeatViewOf<Average>>(average) : nullptr);
    }
    void setAverageBeat(std::nullptr_t) { setAverageBeatView(nullptr); }
    void setAverageBeatVisible(bool visible);
    void setOutOfRangeSource(TOutOfRangeSource* source);
    void setMouseMode(int mode);
    void setChannelVisible(int channel, bool visible);
    void setChannelOrder(int row, int channel);
    void setChannelInverted(int channel, bool inverted);
    void setColor(int role, const QColor& color); // marks nothing stale
    void refresh();

    double visibleDuration() const;
    double startTime() const { return m_startTime; }
    double speed() const { return m_speed; }
    double gain() const { return m_gain; }
    int mouseMode() const { return m_mouseMode; }
    int selectedBeat() const { return m_selectedBeat; }
    QColor color(int role) const;
    int channelOffset(int channel) const;
    bool isDirty() const { return m_dirty; }
    bool caliperShown() const { return m_caliperShown; }
    bool caliperOnPanel() const { return m_caliperOnPanel; }
    bool caliperDragging() const { return m_caliperDragging; }
    int caliperChannel() const { return m_caliperChannel; }
    int caliperStart() const { return m_caliperStart; }
    int caliperEnd() const { return m_caliperEnd; }
    QScrollBar* scrollBar() const { return m_scrollBar; }
    const QPixmap& picture() const { return m_picture; }
    const QPixmap& gridCache() const { return m_gridCache; }

    // One rendering for a picture of the given size and millimetre width; the
    // widget runs it on its own picture at the next paint. Sets the offsets.
    void render(QPainter& painter, const QSize& size, int widthMM);
    TEcgGeometry geometryFor(const QSize& size, int widthMM) const;

    // Picture coordinates of the widget's own picture.
    double timeAtX(int x) const;
    double panelTimeAtX(int x) const; // 0.0 off the panel
    int channelAtY(int y) const;

signals:
    void startTimeChanged();
    void selectedBeatChanged(int selectedBeatId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setAverageBeatView(std::unique_ptr<TAverageBeatView> view);
    TBrowsePage page() const;
    void markStale();
    void updateScrollBar();
    void onScrollValue(int value);
    double panelSeconds() const;
    bool panelShown() const; // the panel takes room on the picture
    TEcgGeometry pictureGeometry() const;
    double durationFor(const TEcgGeometry& g) const;
    QRect traceRect(const TEcgGeometry& g) const;
    bool canMapPositions(const TEcgGeometry& g) const;
    void selectBeatAt(int x);
    bool beatKey(int key);
    void scrollKey(int key);
    void moveStartTo(double seconds);
    void caliperMove(QMouseEvent* event, const TEcgGeometry& g);

    TSignal* m_signal = nullptr;
    TBeatList* m_beatList = nullptr;
    std::unique_ptr<TAverageBeatView> m_averageBeat;
    TOutOfRangeSource* m_outOfRangeSource = nullptr;
    bool m_averageBeatVisible = false;
    bool m_dirty = true;
    QPixmap m_picture;
    QPixmap m_gridCache;
    double m_startTime = 0.0;
    double m_speed = 25.0;
    double m_gain = 10.0;
    bool m_channelVisible[MaxChannels];
    bool m_channelInverted[MaxChannels];
    int m_channelOrder[MaxChannels];
    TDisplayColorMap m_colors;
    QScrollBar* m_scrollBar; // child
    bool m_caliperOnPanel = false;
    bool m_caliperShown = false;
    bool m_caliperDragging = false;
    int m_caliperChannel = 0;
    int m_caliperStart = 0;
    int m_caliperEnd = 0;
    int m_channelOffset[MaxChannels];
    double m_panAnchor = 0.0;
    bool m_selecting = false;
    int m_selectedBeat = -1;
    int m_mouseMode = MouseNone;

    TBrowsePainter m_painter;
};

// The browser's colour scheme operation; true when the name was known.
bool applyColorSchemeToBrowser(QSignalBrowseDisplay* display, const QString& name);
