#include "TFftFilter.h"

#include "TShortRingSignal.h"

#include <cmath>
#include <complex>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

const double Pi = 3.14159265358979323846;

// A source ring holding `length` samples of wave(channel, i), a destination ring,
// and the filter between them started at `start`.
struct TFftRig
{
    TShortRingSignal source;
    TShortRingSignal output;
    TFftFilter filter;

    TFftRig(int channels, int start = 0)
        : source(64, 64 * 1024, channels, 500)
        , output(64, 64 * 1024, channels, 500)
    {
        filter.setSource(&source, start);
        filter.setDestination(&output);
    }

    void append(int count, const std::function<int(int channel, int index)>& wave)
    {
        const int channels = source.channelCount();
        std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(count));
        std::vector<int16_t*> pointers;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < count; ++i)
                data[c][i] = static_cast<int16_t>(wave(c, source.length() + i));
            pointers.push_back(data[c].data());
        }
        source.appendChannels(pointers.data(), count);
    }
};

int sine(double amplitude, double frequency, int i)
{
    return static_cast<int>(std::lround(amplitude * std::sin(2.0 * Pi * frequency * i / 500.0)));
}

} // namespace

TEST(TFftFilter, TransformsMatchTheDiscreteFourierTransform)
{
    const int n = TFftFilter::WindowLength;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> re(n), im(n);
    for (int i = 0; i < n; ++i) {
        re[i] = value(random);
        im[i] = value(random);
    }
    const std::vector<double> re0 = re, im0 = im;
    TFftFilter::forwardFft(re.data(), im.data(), n);
    for (int k : { 0, 1, 2, 37, 511, 512, 1000, 1023 }) {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += std::complex<double>(re0[i], im0[i]) * std::polar(1.0, -2.0 * Pi * k * i / n);
        EXPECT_NEAR(re[k], sum.real(), 1e-9) << k;
        EXPECT_NEAR(im[k], sum.imag(), 1e-9) << k;
    }
    // The inverse has no 1/n: a round trip scales by n.
    TFftFilter::inverseFft(re.data(), im.data(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(re[i], n * re0[i], 1e-9) << i;
        ASSERT_NEAR(im[i], n * im0[i], 1e-9) << i;
    }
    // Any other length is left alone.
    std::vector<double> small(512, 1.0), smallIm(512, 0.0);
    TFftFilter::forwardFft(small.data(), smallIm.data(), 512);
    TFftFilter::inverseFft(small.data(), smallIm.data(), 512);
    EXPECT_EQ(small, std::vector<double>(512, 1.0));
}

TEST(TFftFilter, OutputComesInRunsOf64OnceTheWindowIsFull)
{
    struct Case
    {
        int start;
        int fed; // source samples past the start position
        int expected;
    };
    const Case cases[] = {
        { 0, 543, 0 },
        { 0, 544, 64 },
        { 0, 607, 64 },
        { 0, 608, 128 },
        { 0, 544 + 64 * 10, 704 },
        { 300, 544, 64 },
        { 300, 607, 64 },
        { 300, 608, 128 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", fed " << c.fed);
        TFftRig rig(1, c.start);
        rig.append(c.start, [](int, int) { return 5; });
        // Fed in uneven pieces, processing after each: partial windows wait.
        int fed = 0;
        for (int piece : { 1, 100, 37, 500, 64, 1000 }) {
            const int n = std::min(piece, c.fed - fed);
            rig.append(n, [](int, int) { return 5; });
            fed += n;
            rig.filter.process();
        }
        ASSERT_EQ(fed, c.fed);
        EXPECT_EQ(rig.output.length(), c.expected);
        rig.filter.process(); // nothing new: nothing more
        EXPECT_EQ(rig.output.length(), c.expected);
    }
}

TEST(TFftFilter, BinAlignedSinePassesWholeAcrossWindowSeamsAndBaselineGoes)
{
    // Channel 0: 15.625 Hz (bin 32) on an offset; channel 1: waves at bins 1
    // and 2 (0.488 and 0.977 Hz), which must go entirely, plus bin 3, which
    // must pass whole; channel 2: a constant.
    const double bin = 500.0 / 1024.0;
    TFftRig rig(3);
    auto wave = [&](int c, int i) {
        if (c == 0)
            return 1200 + sine(8000, 32 * bin, i);
        if (c == 1)
            return sine(5000, bin, i) + sine(6000, 2 * bin, i) + sine(3000, 3 * bin, i);
        return -3210;
    };
    const int total = 544 + 64 * 40;
    rig.append(total, wave);
    rig.filter.process();
    ASSERT_EQ(rig.output.length(), 64 * 41);
    // From window 8 on every window holds only source samples.
    for (int j = 64 * 8; j < rig.output.length(); ++j) {
        ASSERT_NEAR(rig.output.getSample(0, j), wave(0, j) - 1200, 2) << j;
        ASSERT_NEAR(rig.output.getSample(1, j), sine(3000, 3 * bin, j), 2) << j;
        ASSERT_EQ(rig.output.getSample(2, j), 0) << j;
    }
}

TEST(TFftFilter, OutputSaturatesInsteadOfWrapping)
{
    // A full-scale step: once the window's mean is taken away, the top of the
    // step lies far above +32767.
    TFftRig rig(1);
    rig.append(3000, [](int, int i) { return i < 1450 ? -32768 : 32767; });
    rig.filter.process();
    ASSERT_GT(rig.output.length(), 1024);
    int highest = -40000;
    for (int j = 0; j < rig.output.length(); ++j)
        highest = std::max(highest, rig.output.getSample(0, j));
    EXPECT_EQ(highest, 32767);
    for (int j = 1450; j < 1500; ++j) // a wrapped value would turn negative
        ASSERT_GT(rig.output.getSample(0, j), 0) << j;
}
