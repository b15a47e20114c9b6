#pragma once

#include "TVector.h"

#include <QColor>
#include <QString>

#include <vector>

class QPainter;
class QSize;
class TAverageBeatView;

// One fiducial cursor of the beat display; position in seconds from the
// start of the beat segment.
struct TBeatCursor
{
    bool enabled = false;
    double position = 0.0;
    QColor color = QColor(0, 0, 255);
    QString label;
};

// The cursors' indices, in the order the display creates them.
struct TBeatCursorIndex
{
    enum Cursor { POn = 0, POff, PPeak, QrsOn, QrsOff, TOn, TOff, TPeak, CursorCount };
};

// What one drawing of the beat display shows; the pointers are borrowed for
// one rendering.
struct TBeatScene
{
    TAverageBeatView* average = nullptr;
    int channel = 0;
    const std::vector<TBeatCursor>* cursors = nullptr; // CursorCount entries
    int hoveredCursor = -1;
};

// The average-beat display's picture without the widget: one lead on ECG
// paper at 25 mm/s and 10 mm/mV over the width (grid with a major line
// through the centre, the beat and its lead name), the cursors, the interval
// boxes and the amplitudes. Any device.
class TBeatPainter : public TBeatCursorIndex
{
public:
    // What one drawing needs of the average, checked once.
    struct TBeat
    {
        int n = 0; // samples in the segment
        double seconds = 0.0; // d, seconds the width shows
        double unitsPerLsb = 0.0;
        TVector values;
    };

    // False for no average, one without a signal, rate or samples, or a
    // channel it lacks.
    static bool readBeat(const TBeatScene& scene, TBeat* beat);
    static int column(const TBeatCursor& cursor, int width, const TBeat& beat);
    // A cursor at the very end (or past it) reads the last sample, not one beyond.
    static int sampleIndex(const TBeatCursor& cursor, const TBeat& beat);

    // Draws nothing for an empty size or no beat to read.
    void render(QPainter& painter, const QSize& size, const TBeatScene& scene);

private:
    void drawGrid(QPainter& painter, const QSize& size, double p);
    void drawBeat(QPainter& painter, const QSize& size, double k);
    void drawCursors(QPainter& painter, const QSize& size, double k);
    void drawInterval(QPainter& painter, const QString& text, int boxLeft, int boxRight, int top,
        int boxHeight, int row, int x1, int x2);

    // During a rendering.
    TBeatScene m_s;
    TBeat m_beat;
};
