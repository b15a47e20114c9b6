#pragma once

#include "TAverageBeatView.h"
#include "TBeatPainter.h"

#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

class QPainter;

// One lead of an average beat on ECG paper (25 mm/s, 10 mm/mV over the width)
// with draggable fiducial cursors and the intervals and amplitudes they give.
class QBeatDisplay : public QWidget, public TBeatCursorIndex
{
    Q_OBJECT

public:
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
    void setAverageBeatView(std::unique_ptr<TAverageBeatView> view);
    TBeatScene scene() const;
    void redraw();

    std::unique_ptr<TAverageBeatView> m_averageBeat;
    int m_channel = 0;
    QPixmap m_picture;
    std::vector<TBeatCursor> m_cursors;
    int m_hoveredCursor = -1;
    TBeatPainter m_painter;
};
