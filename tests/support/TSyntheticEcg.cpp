/*
 * Computes a repeatable ECG from formulas instead of a recording. beatTimes lays out the R peaks
 * from the heart rate schedule, and frames sums the waves of the beats near each sample, scales
 * them per lead, adds the ST shift and a little noise, and rounds to device codes. Nothing is kept
 * between calls, so the same settings give the same samples.
 */
#include "TSyntheticEcg.h"

#include "TAcqDevice.h"

#include <algorithm>
#include <cmath>

namespace {

// Lead gains: the limb leads smaller, aVR inverted as in a real recording.
const double kGain[TSyntheticEcg::channels]
    = { 0.8, 1.0, 0.5, -0.9, 0.4, 0.7, 0.6, 0.9, 1.1, 1.3, 1.2, 1.0, 1.1, 1.2 };

double gauss(double t, double centre, double sigma)
{
    const double x = (t - centre) / sigma;
    return std::exp(-0.5 * x * x);
}

double smoothStep(double x) // 0 below 0, 1 above 1
{
    // The curve is level at both ends, so the ST window joins the baseline without a corner.
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

} // namespace

std::vector<std::string> TSyntheticEcg::names() const
{
    return acqMaskedChannelNames(acqAllChannelsMask, channels);
}

std::vector<double> TSyntheticEcg::beatTimes() const
{
    std::vector<double> times;
    // Each interval uses the rate at its own beat: 75 bpm gives 0.8 s. The rate must be positive,
    // or the loop may not end. Beats run 2 s past the end so that the last samples still get their
    // neighbours' waves.
    for (double t = 0.3; t < seconds + 2.0; t += 60.0 / heartRate(t))
        times.push_back(t);
    return times;
}

std::vector<int16_t> TSyntheticEcg::frames() const
{
    const std::vector<double> beats = beatTimes();
    const int n = static_cast<int>(seconds * rate);
    std::vector<int16_t> out(static_cast<size_t>(n) * channels);
    uint32_t noise = 12345;
    size_t next = 0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Looks 0.5 s ahead, so the P wave before an R peak is covered.
        while (next + 1 < beats.size() && beats[next + 1] <= t + 0.5)
            ++next;
        double wave = 0.0;
        double st[channels] = {};
        for (size_t b = next > 2 ? next - 2 : 0; b <= next + 1 && b < beats.size(); ++b) {
            const double rr = b + 1 < beats.size() ? beats[b + 1] - beats[b] : 0.8;
            const double d = t - beats[b];
            // The T wave moves with the square root of the interval: 0.3 s at 0.8 s, 0.225 s at
            // 0.45 s.
            const double tPeak = 0.3 * std::sqrt(rr / 0.8);
            wave += 0.15 * gauss(d, -0.16, 0.02) - 0.1 * gauss(d, -0.025, 0.008)
                + 1.2 * gauss(d, 0.0, 0.01) - 0.25 * gauss(d, 0.03, 0.01)
                + 0.3 * gauss(d, tPeak, 0.05);
            // ST shift from the QRS end (0.05 s) into the T wave, smoothed at both ends.
            const double window
                = smoothStep((d - 0.04) / 0.01) * (1.0 - smoothStep((d - tPeak) / 0.08));
            for (int c = 0; c < channels; ++c)
                st[c] += (stLevel[c] + stSlope[c] * (d - 0.05)) * window;
        }
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits become a value within 0.005 mV of zero.
            const double jitter = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
            // The ST shift is added after gain and polarity, so stLevel is in true mV in each
            // lead.
            const double mv = polarity * kGain[c] * wave + st[c] + jitter;
            out[static_cast<size_t>(i) * channels + c]
                = static_cast<int16_t>(std::lround(mv * codesPerMv));
        }
    }
    return out;
}
