#pragma once

#include "TEcgPaper.h"

#include <QObject>
#include <QString>

#include <vector>

class QPainter;
class QRect;
class TAverageBeat;
class TBeatList;
class TSignal;

// ECG rows at true paper scale in a rectangle of any painter device (printer,
// PDF page, image, 1-bit strip image): millimetre grid, one trace per row, a
// calibration pulse, lead labels, an average-beat panel with ST levels and an
// RR ruler with a heart-rate box. Holds no data: the pointers are borrowed
// for the duration of draw. No widget and no QPixmap, so it runs on pool
// threads; draw changes no member.
class SignalGraphic : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxChannels = 16;

    explicit SignalGraphic(QObject* parent = nullptr);

    void setChannels(const std::vector<int>& rows);
    void setChannelInverted(int channel, bool inverted); // ignored off 0..15
    void setChannelValue(int channel, double mm); // ignored off 0..15
    bool isChannelInverted(int channel) const; // false off 0..15
    double channelValue(int channel) const; // 0.0 off 0..15

    void draw(QPainter& painter, const QRect& rect);

    TSignal* signal = nullptr; // not owned
    TBeatList* beats = nullptr; // not owned
    TAverageBeat* averageBeat = nullptr; // not owned
    bool showAverage = true;
    bool showRRIntervals = true;
    bool showCalibration = false;
    QString heartRateText; // "%1" stands for the rate; empty: no box
    std::vector<int> channels; // channel index of each row, top to bottom
    bool inverted[MaxChannels] = {};
    double channelValues[MaxChannels] = {};
    double startTime = 0.0; // seconds
    double timeScale = 25.0; // mm/s
    double ampScale = 10.0; // mm/mV
    TTraceStroke stroke = TTraceStroke::Polyline; // the same picture either way

private:
    void drawTraces(QPainter& painter, const QRect& r, const TPaperScale& scale);
    void drawAverageBeats(QPainter& painter, const QRect& r, const TPaperScale& scale);
    void drawLeadLabels(QPainter& painter, const QRect& r, const TPaperScale& scale);
    void drawRRIntervals(QPainter& painter, const QRect& r, const TPaperScale& scale);
    double pixelsPerUnit(const TPaperScale& scale) const;
    std::vector<TPaperRow> rows(const QRect& r) const;
};
