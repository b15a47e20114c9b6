#include "TBatchKernelFilter.h"

#include "TFilterSetFixtures.h"
#include "TFilterTables.h"

#include <gtest/gtest.h>
#include <random>

using namespace TFilterSetFixtures;

// The batch filter must give exactly TKernelFilter's samples, however the input
// arrives and whatever the kernel.
TEST(TBatchKernelFilter, GivesTheKernelFiltersSamples)
{
    std::vector<double> random(37);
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
        { "delay past the kernel", random.data(), 7, 20, 0 },
        { "saturating", loud.data(), 5, 2, 0 },
        { "no taps", nullptr, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = makeSource(500, 3, 256, 40);
        auto expected = makeSource(500, 3, 256, 40);
        auto actual = makeSource(500, 3, 256, 40);
        TKernelFilter reference(c.coefficients, c.count, c.delay);
        TBatchKernelFilter batch(c.coefficients, c.count, c.delay);
        reference.setSource(source.get(), c.start);
        reference.setDestination(expected.get());
        batch.setSource(source.get(), c.start);
        batch.setDestination(actual.get());
        std::uniform_int_distribution<int> piece(1, 700);
        while (source->length() < 8000) {
            appendWave(*source, piece(generator), [&](int ch, int i) {
                return 9000.0 * std::sin(0.01 * i * (ch + 1)) + 3000.0 * value(generator);
            });
            reference.process();
            batch.process();
            ASSERT_EQ(actual->length(), expected->length());
            EXPECT_EQ(batch.position(), reference.position());
        }
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < expected->length(); ++j)
                ASSERT_EQ(actual->getSample(ch, j), expected->getSample(ch, j)) << ch << " " << j;
    }
}
