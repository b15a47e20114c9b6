#include "TBatchKernelFilter.h"

#include "TFilterSetFixtures.h"
#include "TFilterTables.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace TFilterSetFixtures;

namespace {

// Feeds the kernel filter and the batch filter the same three-channel input,
// piece by piece until `until` samples, and checks that they keep pace and
// give the same samples.
void expectTheKernelFiltersSamples(const double* coefficients, int count, int delay, int start,
    int until, const std::function<int()>& piece, const std::function<double(int, int)>& wave)
{
    auto source = makeSource(500, 3, 256, 40);
    auto expected = makeSource(500, 3, 256, 40);
    auto actual = makeSource(500, 3, 256, 40);
    TKernelFilter reference(coefficients, count, delay);
    TBatchKernelFilter batch(coefficients, count, delay);
    reference.setSource(source.get(), start);
    reference.setDestination(expected.get());
    batch.setSource(source.get(), start);
    batch.setDestination(actual.get());
    while (source->length() < until) {
        appendWave(*source, piece(), wave);
        reference.process();
        batch.process();
        ASSERT_EQ(actual->length(), expected->length());
        EXPECT_EQ(batch.position(), reference.position());
    }
    for (int ch = 0; ch < 3; ++ch)
        for (int j = 0; j < expected->length(); ++j)
            ASSERT_EQ(actual->getSample(ch, j), expected->getSample(ch, j)) << ch << " " << j;
}

} // namespace

// The batch filter must give exactly TKernelFilter's samples, however the input
// arrives and whatever the kernel.
TEST(TBatchKernelFilter, GivesTheKernelFiltersSamples)
{
    std::vector<double> random(101);
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> value(-0.5, 0.5);
    for (double& v : random)
        v = value(generator);
    const std::vector<double> loud(5, 3.0); // saturates
    struct Case
    {
        const char* name;
        const double* coefficients;
        int count;
        int delay;
        int start;
    };
    const Case cases[] = {
        { "pre-filter", TFilterTables::preFilter500.coefficients, 1501, 750, 0 },
        { "12-tap low-pass from a later start", TFilterTables::lowPass40Hz500.coefficients, 12, 6,
            700 },
        { "asymmetric, odd delay", random.data(), 37, 5, 30 },
        { "long and asymmetric", random.data(), 101, 50, 0 },
        { "delay past the kernel", random.data(), 7, 20, 0 },
        { "saturating", loud.data(), 5, 2, 0 },
        { "no taps", nullptr, 0, 0, 0 },
    };
    std::uniform_int_distribution<int> piece(1, 700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheKernelFiltersSamples(
            c.coefficients, c.count, c.delay, c.start, 8000, [&] { return piece(generator); },
            [&](int ch, int i) {
                return 9000.0 * std::sin(0.01 * i * (ch + 1)) + 3000.0 * value(generator);
            });
    }
}

// Long symmetric kernels take a quicker sum than the kernel filter's; where
// the two could truncate apart (a flat input through a kernel summing to one
// lands on whole numbers) the samples must still be the kernel filter's.
TEST(TBatchKernelFilter, GivesTheKernelFiltersSamplesForSymmetricKernelsOnAnyInput)
{
    const std::vector<double> mean(65, 1.0 / 65.0); // sums to one, not exactly
    struct Kernel
    {
        const char* name;
        const double* coefficients;
        int count;
        int delay;
    };
    const Kernel kernels[] = {
        { "pre-filter", TFilterTables::preFilter500.coefficients, 1501, 750 },
        { "50 Hz notch", TFilterTables::notch50Hz500.coefficients, 195, 97 },
        { "baseline", TFilterTables::baselineFir500.coefficients, 501, 250 },
        { "mean of 65", mean.data(), 65, 32 },
    };
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    struct Wave
    {
        const char* name;
        std::function<double(int, int)> value;
    };
    const Wave waves[] = {
        { "flat", [](int ch, int) { return ch == 0 ? 1000.0 : (ch == 1 ? -777.0 : 3.0); } },
        { "flat at full scale", [](int ch, int) { return ch == 0 ? 32767.0 : -32768.0; } },
        { "alternating full scale",
            [](int ch, int i) { return ((i + ch) % 2 == 0) ? 32767.0 : -32768.0; } },
        { "steps", [](int ch, int i) { return 100.0 * ((i / (37 + ch)) % 9) - 400.0; } },
        { "ecg-like with noise",
            [&](int ch, int i) {
                return 900.0 * std::sin(0.013 * i * (ch + 1)) + 40.0 * noise(generator);
            } },
    };
    for (const Kernel& k : kernels) {
        for (const Wave& w : waves) {
            SCOPED_TRACE(std::string(k.name) + ", " + w.name);
            expectTheKernelFiltersSamples(
                k.coefficients, k.count, k.delay, 0, 4000, [] { return 52; }, w.value);
        }
    }
}
