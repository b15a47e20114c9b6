#pragma once

#include "TAverageBeatView.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

class QPainter;

// One fiducial cursor of the beat display; position in seconds from the
// start of the beat segment.
struct TBeatCursor
{
    bool enabled = false;
    double position = 0.0;
    QColor color = QColor(0, 0, 255);
    QString label;
};

// One lead of an average beat on ECG paper (25 mm/s, 10 mm/mV over the width)
// with draggable fiducial cursors and the intervals and amplitudes they give.
class QBeatDisplay : public QWidget
{
    Q_OBJECT

public:
    enum Cursor { POn = 0, POff, PPeak, QrsOn, QrsOff, TOn, TOff, TPeak, CursorCount };

    explicit QBeatDisplay(QWidget* parent = nullptr);
    ~QBeatDisplay() override;

    // Not owned; the caller keeps it alive while it is shown.
    template <class Average> void setAverageBeat(Average* average)
    {
        setAverageBeatView(
            average ? std::make_unique<TAverageBeatViewOf<Average>>(average) : nullptr);
    }
    void setAverageBeat(std::nullptr_t) { setAverageBeatView(nullptr); }
    void setChannel(int channel);
    double cursorPosition(int index) const;
    void setCursorPosition(int index, double seconds); // no redraw, no signal
    void refresh();

    int hoveredCursor() const { return m_hoveredCursor; }
    const QPixmap& picture() const { return m_picture; }

    // The whole drawing for a picture of the given size.
    void draw(QPainter& painter, const QSize& size);

signals:
    void cursorChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What one drawing needs of the average, checked once.
    struct TBeat
    {
        int n = 0; // samples in the segment
        double seconds = 0.0; // d, seconds the width shows
        double unitsPerLsb = 0.0;
        TVector values;
    };

    void setAverageBeatView(std::unique_ptr<TAverageBeatView> view);
    bool readBeat(TBeat* beat);
    void redraw();
    int column(int cursor, int width, const TBeat& beat) const;
    int sampleIndex(int cursor, const TBeat& beat) const;
    void drawGrid(QPainter& painter, const QSize& size, double p);
    void drawBeat(QPainter& painter, const QSize& size, const TBeat& beat, double k);
    void drawCursors(QPainter& painter, const QSize& size, const TBeat& beat, double k);
    void drawInterval(QPainter& painter, const QString& text, int boxLeft, int boxRight, int top,
        int boxHeight, int row, int x1, int x2);

    std::unique_ptr<TAverageBeatView> m_averageBeat;
    int m_channel = 0;
    QPixmap m_picture;
    std::vector<TBeatCursor> m_cursors;
    int m_hoveredCursor = -1;
};
