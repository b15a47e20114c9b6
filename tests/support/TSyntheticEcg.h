#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A made-up 14-lead ECG at a given rate: Gaussian P, Q, R, S and T waves per
// beat, a heart rate that follows a schedule, and an ST shift (a level at the
// J point and a slope after it) added in the leads that are given one.
struct TSyntheticEcg
{
    static constexpr int channels = 14;
    static constexpr double codesPerMv = 65536.0 / 600.0; // +-300 mV over 16 bits

    int rate = 500;
    double seconds = 10.0;
    std::function<double(double t)> heartRate = [](double) { return 75.0; }; // bpm at time t
    double stLevel[channels] = {}; // mV at the J point
    double stSlope[channels] = {}; // mV/s after the J point
    double polarity = 1.0; // -1 turns every complex upside down

    std::vector<std::string> names() const;
    std::vector<int16_t> frames() const; // interleaved
    std::vector<double> beatTimes() const; // R peaks, seconds
    static double lsbMv() { return 1.0 / codesPerMv; }
};
