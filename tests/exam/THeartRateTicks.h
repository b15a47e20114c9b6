#pragma once

#include "TSyntheticEcg.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What a monitor's heart rate showed at its status ticks, one a second of
// recording, and the newest beat the engine had handed over by then.
struct TRateTick
{
    double t; // recording time of the tick
    QString rate; // the rate label
    QString zone; // the training-zone label, empty where the window has none
    double newestBeat; // recording time of the newest beat, -1 before any
};

// A steady rhythm; the device's frames start leadIn seconds before the
// recording, so that the recording's times are the device's minus leadIn.
struct TPauseCase
{
    const char* name;
    double bpm;
    double pauseFrom; // recording time from which all leads are 0, or -1 for none
    double pauseTo;

    TSyntheticEcg ecg(double seconds) const
    {
        TSyntheticEcg e;
        e.seconds = seconds;
        const double rate = bpm;
        e.heartRate = [rate](double) { return rate; };
        return e;
    }
    bool paused() const { return pauseFrom >= 0.0; }
    double rr() const { return 60.0 / bpm; }

    // All leads 0 through the pause, as a lead-off flat line would be.
    void flatten(std::vector<int16_t>& frames, size_t channels, int rate, double leadIn) const
    {
        if (!paused())
            return;
        const size_t from = static_cast<size_t>((pauseFrom + leadIn) * rate);
        const size_t to = static_cast<size_t>((pauseTo + leadIn) * rate);
        for (size_t f = from; f < to && (f + 1) * channels <= frames.size(); ++f)
            for (size_t c = 0; c < channels; ++c)
                frames[f * channels + c] = 0;
    }

    // The last R peak before the pause, on the recording's time axis: its
    // whole complex (to the S wave, 40 ms on) still lies before the flat line.
    double lastQrs(double leadIn, double seconds) const
    {
        double last = -1.0;
        for (double peak : ecg(seconds).beatTimes())
            if (peak - leadIn + 0.04 < pauseFrom)
                last = peak - leadIn;
        return last;
    }
};

inline QString describe(const std::vector<TRateTick>& ticks)
{
    QStringList lines;
    for (const TRateTick& k : ticks)
        lines << QString::asprintf("%6.2f s  %-4s  %-28s newest beat %6.2f s", k.t,
            k.rate.toUtf8().constData(),
            QString(k.zone).replace("<br/>", " / ").toUtf8().constData(), k.newestBeat);
    return lines.join('\n');
}

// A regular rhythm never shows dashes, and once known shows its own rate.
inline void expectSteadyRate(const TPauseCase& c, const std::vector<TRateTick>& ticks)
{
    SCOPED_TRACE(describe(ticks).toStdString());
    for (const TRateTick& k : ticks)
        EXPECT_NE(k.rate, "---") << "at " << k.t << " s";
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks.back().rate.toInt(), c.bpm, 2.0);
}

// Dashes, and no training zone, no later than 3 s + 3 RR + 1 s after the
// last QRS, up to the tick at which the first beat after the pause has come;
// from that tick on the rate is back.
inline void expectDashesThroughThePause(
    const TPauseCase& c, const std::vector<TRateTick>& ticks, double lastQrs)
{
    SCOPED_TRACE(describe(ticks).toStdString());
    const double deadline = lastQrs + 3.0 + 3.0 * c.rr() + 1.0;
    bool dashed = false;
    bool back = false;
    for (const TRateTick& k : ticks) {
        SCOPED_TRACE(k.t);
        const bool after = k.newestBeat >= c.pauseTo;
        if (k.t < c.pauseFrom) {
            EXPECT_NE(k.rate, "---");
        } else if (!after && k.t >= deadline) {
            EXPECT_EQ(k.rate, "---");
            EXPECT_TRUE(k.zone.isEmpty()) << k.zone.toStdString();
            dashed = true;
        } else if (after) {
            EXPECT_NE(k.rate, "---") << "the first beat after the pause brings the rate back";
            EXPECT_GT(k.rate.toInt(), 0);
            back = true;
        }
    }
    EXPECT_TRUE(dashed);
    EXPECT_TRUE(back);
}
