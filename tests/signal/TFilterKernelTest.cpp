/*
 * Runs the parabola and recursive kernels through a filtered view of an in-memory source and
 * compares the samples with results known in closed form. The view refers to both source and
 * kernel, so each test declares those first and they outlive it.
 */
#include "TCoreTestSignal.h"
#include "TFilteredSignal.h"
#include "TIirKernel.h"
#include "TParabolaKernel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

TEST(TParabolaKernel, RemovesTheFittedBaselineAndEndsAtTheLength)
{
    // Baseline 0.01 x^2 - 2 x + 300 through three of its points.
    auto baseline = [](double x) { return 0.01 * x * x - 2.0 * x + 300.0; };
    TParabolaKernel kernel(10, baseline(10), 50, baseline(50), 90, baseline(90));
    EXPECT_NEAR(kernel.a(), 0.01, 1e-12);
    EXPECT_NEAR(kernel.b(), -2.0, 1e-10);
    EXPECT_NEAR(kernel.c(), 300.0, 1e-8);

    TCoreTestSignal source(1, 500, 16, 0);
    std::vector<int> data(100);
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<int>(std::lround(baseline(i))) + 50;
    // The data is the baseline plus 50, rounded to whole numbers, so removing the baseline must
    // leave 50 to within 1.
    source.fill(0, data);
    TFilteredSignal view(&source, &kernel);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(view.getSample(0, i), 50, 1) << i;
    // The last block (96..111) is 0 from the length on.
    const int16_t* last = view.lockBlock(0, 6);
    ASSERT_NE(last, nullptr);
    for (int i = 100; i < 112; ++i)
        EXPECT_EQ(last[i - 96], 0) << i;
    view.unlockBlock(0, 6);
}

TEST(TParabolaKernel, CoincidingAbscissasGiveAFiniteBaseline)
{
    struct Case
    {
        const char* name;
        double x0, y0, x1, y1, x2, y2;
        double a, b, c;
    };
    // With two points alike, a parabola is not determined and the line through the two distinct
    // ones is expected: (0, 10) and (10, 30) give slope 2 and offset 10. With all abscissas equal
    // only a constant remains, the mean of 10, 20 and 30.
    const Case cases[] = {
        { "all equal (recording shorter than the windows)", 5, 10, 5, 20, 5, 30, 0, 0, 20 },
        { "first two equal", 0, 10, 0, 10, 10, 30, 0, 2, 10 },
        { "outer two equal", 0, 10, 10, 30, 0, 10, 0, 2, 10 },
        { "last two equal", 0, 10, 10, 30, 10, 30, 0, 2, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TParabolaKernel kernel(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2);
        EXPECT_DOUBLE_EQ(kernel.a(), c.a);
        EXPECT_DOUBLE_EQ(kernel.b(), c.b);
        EXPECT_DOUBLE_EQ(kernel.c(), c.c);
    }
}

TEST(TIirKernel, FirstOrderRecursionAndZeroPhase)
{
    // y[i] = x[i] + 0.5 y[i - 1]: the impulse response halves each sample.
    const double b[] = { 1.0, 0.0 };
    // The feedback coefficient is added, not subtracted, so 0.5 makes the response decay without
    // changing sign.
    const double a[] = { 0.0, 0.5 };
    TCoreTestSignal source(1, 500, 16, 0);
    std::vector<int> data(48, 0);
    // The impulse sits inside the second block of 16. As a power of two, 1024 halves exactly
    // through the ten samples checked, down to 2.
    data[16 + 4] = 1024;
    source.fill(0, data);
    TIirKernel forward(b, a, 1, 8, false, 1);
    TFilteredSignal view(&source, &forward);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(view.getSample(0, 20 + k), 1024 >> k) << k;
    // A forward pass alone must not answer before the impulse arrives.
    EXPECT_EQ(view.getSample(0, 19), 0);

    // Forward then backward: symmetric around the impulse.
    TIirKernel both(b, a, 1, 16, true, 1);
    TFilteredSignal zeroPhase(&source, &both);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(zeroPhase.getSample(0, 20 + k), zeroPhase.getSample(0, 20 - k)) << k;
    // The backward pass adds up the squares of the forward response at the centre: 1024 * (1 + 1/4
    // + 1/16 + ...) is about 1365.
    EXPECT_GT(zeroPhase.getSample(0, 20), 1024);

    // A second pass squares the forward response: (1/2)^k (k + 1).
    TIirKernel twice(b, a, 1, 8, false, 2);
    TFilteredSignal twoPasses(&source, &twice);
    // For k = 2 this is 256 * 3 = 768, against 256 after a single pass.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(twoPasses.getSample(0, 20 + k), (1024 >> k) * (k + 1)) << k;
}

TEST(TIirKernel, Saturates)
{
    const double b[] = { 1000.0 };
    const double a[] = { 0.0 };
    // Order 0 leaves a plain gain of 1000, with no earlier samples involved. An input of 100 would
    // become 100000 and is held at 32767, while 3 passes as 3000.
    TIirKernel gain(b, a, 0, 0, false, 1);
    TCoreTestSignal source(1, 500, 4, 0);
    source.fill(0, { 100, -100, 3, 0 });
    TFilteredSignal view(&source, &gain);
    EXPECT_EQ(view.getSample(0, 0), 32767);
    EXPECT_EQ(view.getSample(0, 1), -32768);
    EXPECT_EQ(view.getSample(0, 2), 3000);
}
