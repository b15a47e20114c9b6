#pragma once

#include "TReportOptions.h"

#include <QList>
#include <QString>

#include <vector>

class TSignal;

// What one ECG drawing slot of a report shows, decided from the slot's name
// alone, so that it can be checked without looking at traces.
struct TEcgSlot
{
    bool known = false; // a layout name; otherwise only the paper is drawn
    // Channel indices, top to bottom. In the 6 by 2, 3 by 4 and rhythm slots
    // a channel the recording lacks keeps its row, left blank, so that the
    // rows keep the layout's height whatever the recording holds.
    std::vector<int> rows;
    double anchor = 0.0; // seconds: the excerpt's start, where the average beat is taken
    double start = 0.0; // seconds: this column's start
    bool rrRuler = false;
    bool calibration = false;
    bool invertAvr = false; // aVR (channel 3) drawn upside down
};

// name is what follows "ecgGraphic/". An "event/" slot starts at event recNo
// and, when the recording allows, 11 s before its end; an index outside the
// events falls back to the options' start time.
TEcgSlot ecgSlot(const QString& name, int recNo, const TReportOptions& options,
    const QList<TReportEvent>& events, const TSignal& ecg);
