#include "TCpuVariant.h"

#include "TBeatDetectorForTests.h"
#include "TCpuVariantForTests.h"
#include "TKernelRun.h"
#include "TShortRingSignal.h"
#include "TVector.h"
#include "TWaveletQrsDetector.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

unsigned bit(TCpuVariant variant)
{
    return 1u << static_cast<unsigned>(variant);
}

// The variant this run was asked for on the command line, or without one the
// processor's best, as the signal tests' main promises.
TCpuVariant askedVariant()
{
    const std::pair<const char*, TCpuVariant> names[] = { { "avx512", TCpuVariant::Avx512 },
        { "avx2", TCpuVariant::Avx2 }, { "plain", TCpuVariant::Plain } };
    const QStringList arguments = QCoreApplication::arguments();
    for (const auto& [name, variant] : names)
        if (arguments.contains(QStringLiteral("--filter-variant=") + name))
            return variant;
    if (cpuRuns(TCpuVariant::Avx512))
        return TCpuVariant::Avx512;
    return cpuRuns(TCpuVariant::Avx2) ? TCpuVariant::Avx2 : TCpuVariant::Plain;
}

// Two seconds of one lead at 250 Hz with a sharp complex every 0.8 s.
void detectWaves()
{
    const int n = 500;
    std::vector<int16_t> samples(n);
    for (int i = 0; i < n; ++i) {
        const double t = (i % 200 - 100) / 250.0;
        samples[i] = static_cast<int16_t>(std::lround(1000.0 * std::exp(-t * t / 0.0003)));
    }
    TShortRingSignal signal(4096, 4 * 4096, 1, 250);
    int16_t* channels[1] = { samples.data() };
    signal.appendChannels(channels, n);
    TWaveletQrsDetector detector;
    detector.init(&signal, 0.0, 0.0);
    std::vector<TQrsDetection> out(signal.blockSize());
    for (int from = 0; from < n - detector.delaySamples(); from += 25)
        detector.detect(0, from, from + 25, out.data());
}

} // namespace

// Every build gives the same results, so only the builds' own record tells
// which one ran: each sum, driven through a call that reaches it, runs the
// build of the variant asked for (a sum without an AVX-512 build runs its
// AVX2 build there), and no build of another variant. A plain run that took an AVX2 build would
// stop on a processor without AVX2.
TEST(TCpuVariant, EachSumRunsTheBuildOfTheVariantAsked)
{
    const TCpuVariant asked = askedVariant();
    ASSERT_EQ(static_cast<int>(cpuVariant()), static_cast<int>(asked))
        << "the sums use another variant than the one asked for";
    const std::vector<double> h = { 0.25, -0.5, 1.0, -0.5, 0.25 };
    const int n = static_cast<int>(h.size());
    const int run = 40;
    std::vector<double> x(n - 1 + run + KernelRunSpare, 3.0);
    std::vector<double> doubles(run);
    std::vector<int16_t> shorts(run);
    const std::vector<double> kernel(48, 0.5);
    std::vector<double> smooth(x.size() - 47);
    struct Case
    {
        const char* sum;
        bool ownAvx512Build;
        std::function<void()> drive;
    };
    const Case cases[] = {
        { "kernel run, double out", true,
            [&] { sumKernelRun(h.data(), n, x.data(), doubles.data(), run); } },
        { "kernel run, int16 out", true,
            [&] { sumKernelRun(h.data(), n, x.data(), shorts.data(), run); } },
        { "symmetric kernel run", true,
            [&] { sumSymmetricKernelRun(h.data(), n, x.data(), shorts.data(), run, 2.5); } },
        { "advanced convolution", false,
            [&] {
                TVector::convolveAdvanced(
                    TVector(x.data(), static_cast<int>(x.size())), TVector(h.data(), n), 2);
            } },
        { "wavelet window energy, after its scale filters", false, detectWaves },
        { "amplitude smoothing", false,
            [&] {
                convolveValidForTests(
                    x.data(), static_cast<int>(x.size()), kernel.data(), 48, smooth.data());
            } },
    };
    const unsigned allowed
        = bit(asked) | (asked == TCpuVariant::Avx512 ? bit(TCpuVariant::Avx2) : 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        const TCpuVariant build
            = asked == TCpuVariant::Avx512 && !c.ownAvx512Build ? TCpuVariant::Avx2 : asked;
        takeBuildsRanForTests();
        c.drive();
        const unsigned ran = takeBuildsRanForTests();
        EXPECT_NE(ran & bit(build), 0u) << "its build did not run; ran " << ran;
        EXPECT_EQ(ran & ~allowed, 0u) << "another variant's build ran; ran " << ran;
    }
}
