/*
 * Checks a signal view that runs a kernel over its source block by block and caches the results. A
 * small test kernel adds up the previous, current and next block, which makes visible what the
 * window supplies, and counts its runs, which makes the caching visible. The remaining tests cover
 * reads outside the data, growth of the source and the FIR kernel at block borders and at the
 * int16_t limits.
 */
#include "TFilteredSignal.h"

#include "TBlockWindow.h"
#include "TChannel.h"
#include "TCoreTestSignal.h"
#include "TFilterKernel.h"
#include "TFirKernel.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// out[i] = w(i - B) + w(i) + w(i + B): shows what each neighbour block held.
struct TNeighbourKernel : TFilterKernel
{
    // Reads window positions from -B to 2B - 1, so a neighbour block that does not exist has to
    // read as zeros.
    void apply(TBlockWindow& window, int16_t* out) override
    {
        ++calls;
        const int B = window.blockSize();
        for (int i = 0; i < B; ++i)
            out[i] = static_cast<int16_t>(
                window.sample(i - B) + window.sample(i) + window.sample(i + B));
    }
    int calls = 0;
};

} // namespace

TEST(TFilteredSignal, CopiesSourceShapeAndPassesUnfilteredChannels)
{
    TCoreTestSignal source(2, 500, 4, 0);
    source.fill(0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    source.fill(1, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    source.channel(1)->setName("V5");
    source.setResolution(12);
    source.setRange(-5.0, 5.0);

    TNeighbourKernel kernel;
    // One entry per channel; a null entry passes that channel through unfiltered.
    TFilterKernel* kernels[] = { &kernel, nullptr };
    TFilteredSignal view(&source, kernels);
    EXPECT_EQ(view.channelCount(), 2);
    EXPECT_STREQ(view.channel(1)->name(), "V5");
    EXPECT_EQ(view.resolution(), 12);
    EXPECT_DOUBLE_EQ(view.unitsPerLsb(), source.unitsPerLsb());
    EXPECT_EQ(view.blockCount(), 3);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(view.getSample(1, i), source.getSample(1, i)) << i;

    // Block 0 has no previous block, block 2 (the last) no next one.
    EXPECT_EQ(view.getSample(0, 0), 1 + 5);
    EXPECT_EQ(view.getSample(0, 5), 2 + 6 + 10);
    EXPECT_EQ(view.getSample(0, 9), 6 + 10);
    // Samples 0, 5 and 9 lie in three different blocks of 4, one run each. Reading channel 1 adds
    // none.
    EXPECT_EQ(kernel.calls, 3);
    view.getSample(0, 1);
    view.getSample(0, 6);
    EXPECT_EQ(kernel.calls, 3) << "blocks are filtered once while cached";
    EXPECT_EQ(source.cachedBlocks(), 6) << "the window's locks are all released";
}

TEST(TFilteredSignal, GetSamplesIsBoundedByBlockCount)
{
    TCoreTestSignal source(1, 500, 4, 0);
    source.fill(0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    // The cast selects the single-kernel constructor; a bare nullptr would fit the one taking an
    // array as well.
    TFilteredSignal view(&source, static_cast<TFilterKernel*>(nullptr));
    // Filled with -1 so that a slot left unwritten differs from a zero written for a sample
    // outside the data.
    std::vector<double> out(16, -1.0);
    view.getSamples(0, -2, 16, out.data());
    const std::vector<double> expected = { 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0 };
    EXPECT_EQ(out, expected);
    view.getSamples(0, 12, 3, out.data());
    EXPECT_EQ(out[0], 0.0);

    // The listener follows the source.
    TCoreTestSignal grown(1, 500, 4, 0);
    TFilteredSignal follower(&grown, static_cast<TFilterKernel*>(nullptr));
    grown.fill(0, { 1, 2, 3, 4, 5 });
    // Filling alone does not change the view; its length moves only once the source notifies.
    EXPECT_EQ(follower.length(), 0);
    grown.notifyListeners();
    EXPECT_EQ(follower.length(), 5);
    EXPECT_EQ(follower.blockCount(), 2);
    EXPECT_EQ(follower.getSample(0, 4), 5);
}

TEST(TFirKernel, ReachesIntoNeighbourBlocksAndSaturates)
{
    TCoreTestSignal source(1, 500, 4, 0);
    source.fill(0, { 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0 });
    // Centred 3-tap smoother: the impulse at 3 spreads into block 1.
    const double h[] = { 1.0, 2.0, 1.0 };
    TFirKernel smooth(h, 3, 1);
    TFilteredSignal view(&source, &smooth);
    EXPECT_EQ(view.getSample(0, 2), 100);
    EXPECT_EQ(view.getSample(0, 3), 200);
    // Sample 4 opens block 1, so its 1.0 * 100 comes from the last sample of block 0.
    EXPECT_EQ(view.getSample(0, 4), 100);

    const double big[] = { 400.0 };
    TFirKernel gain(big, 1, 0);
    source.fill(0, { 100, -100, 0, 0 });
    TFilteredSignal loud(&source, &gain);
    // 400 * 100 = 40000 exceeds int16_t and must clamp instead of wrapping round.
    EXPECT_EQ(loud.getSample(0, 0), 32767);
    EXPECT_EQ(loud.getSample(0, 1), -32768);
}
