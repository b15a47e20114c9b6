/*
 * These tests check what the signal base class provides: time and unit conversion, channel lookup,
 * listeners, and a cache of sample blocks. A small test signal supplies the samples and counts
 * block loads, which shows whether a lock was served from the cache. Locks are counted per block,
 * and a block can be evicted only when its locks are all released. The cache tests depend on the
 * exact order of their calls.
 */
#include "TChannel.h"
#include "TCoreTestSignal.h"
#include "TError.h"
#include "TSignalListener.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Listeners share one log, so the string shows both who was called and in which order. The log is
// not owned and must outlive the listener.
struct TRecordingListener : TSignalListener
{
    TRecordingListener(std::string* log, char tag)
        : log(log)
        , tag(tag)
    {
    }
    void signalChanged() override { *log += tag; }
    std::string* log;
    char tag;
};

} // namespace

TEST(TSignal, TimeConversionsAndScale)
{
    TCoreTestSignal s500(1, 500, 16, 1000);
    TCoreTestSignal s250(1, 250, 16, 1000);
    EXPECT_EQ(s500.secondsToSamples(0.2), 100);
    EXPECT_EQ(s250.secondsToSamples(0.2), 50);
    EXPECT_DOUBLE_EQ(s500.duration(), 2.0);
    EXPECT_DOUBLE_EQ(s250.sampleToSeconds(125), 0.5);

    // One step is the width of the range divided by 2 to the power of the resolution: 10 / 65536
    // at 16 bits, 10 / 4096 at 12.
    EXPECT_DOUBLE_EQ(s500.unitsPerLsb(), 2.0 / 65536.0);
    s500.setRange(-5.0, 5.0);
    EXPECT_DOUBLE_EQ(s500.unitsPerLsb(), 10.0 / 65536.0);
    s500.setResolution(12);
    EXPECT_DOUBLE_EQ(s500.unitsPerLsb(), 10.0 / 4096.0);
}

TEST(TSignal, ConstructionRefusesBadShapes)
{
    // Refused are 0 and 17 channels, and a block size of 0.
    EXPECT_THROW(TCoreTestSignal(0, 500, 16, 0), TError);
    EXPECT_THROW(TCoreTestSignal(17, 500, 16, 0), TError);
    EXPECT_THROW(TCoreTestSignal(1, 500, 0, 0), TError);
    try {
        TCoreTestSignal(17, 500, 16, 0);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid channel count");
    }
}

TEST(TSignal, FindChannelMatchesExactName)
{
    TCoreTestSignal s(3, 500, 16, 0);
    s.channel(0)->setName("I");
    s.channel(1)->setName("II");
    s.channel(2)->setName("II");
    // Two channels are named "II"; the first one is returned.
    EXPECT_EQ(s.findChannel("II"), s.channel(1));
    EXPECT_EQ(s.findChannel("ii"), nullptr);
    EXPECT_EQ(s.findChannel("III"), nullptr);
    EXPECT_EQ(s.channel(3), nullptr);
}

TEST(TSignal, ListenersInOrderAndRemovedEverywhere)
{
    TCoreTestSignal s(1, 500, 16, 0);
    std::string log;
    TRecordingListener a(&log, 'a');
    TRecordingListener b(&log, 'b');
    s.addListener(&a);
    s.addListener(&b);
    s.addListener(&a);
    s.notifyListeners();
    EXPECT_EQ(log, "aba");
    // One call removes both entries of a, so the next notification adds only "b".
    s.removeListener(&a);
    s.appendChannels(nullptr, 0); // the base append only notifies
    EXPECT_EQ(log, "abab");
}

TEST(TSignal, LockedBlockLoadsOnceAndNeedsEveryUnlock)
{
    // 1026 single-sample blocks: channel 0 fills the cache past its bound.
    TCoreTestSignal s(1, 500, 1, 2000);
    ASSERT_NE(s.lockBlock(0, 0), nullptr);
    ASSERT_NE(s.lockBlock(0, 0), nullptr);
    EXPECT_EQ(s.blockLoads, 1);
    for (int b = 1; b <= 1024; ++b) {
        s.lockBlock(0, b);
        s.unlockBlock(0, b);
    }
    // Block 0 and the 1024 others make 1025 entries, which is the bound; the next new block needs
    // an eviction.
    EXPECT_EQ(s.cachedBlocks(), 1025);
    s.unlockBlock(0, 0);
    // Still locked once: the oldest unlocked block (1) goes instead.
    s.lockBlock(0, 1025);
    s.unlockBlock(0, 1025);
    EXPECT_EQ(s.cachedBlocks(), 1025);
    int loads = s.blockLoads;
    s.lockBlock(0, 0);
    s.unlockBlock(0, 0);
    EXPECT_EQ(s.blockLoads, loads) << "block 0 must still be cached";
    s.lockBlock(0, 1);
    s.unlockBlock(0, 1);
    EXPECT_EQ(s.blockLoads, loads + 1) << "block 1 was the one evicted";

    // Two unlocks taken, one extra ignored: now block 0 is evictable.
    s.unlockBlock(0, 0);
    s.unlockBlock(0, 0);
    loads = s.blockLoads;
    // Block 0 goes although block 1024 was last locked earlier, so locking a cached block again
    // does not protect it from eviction once it is unlocked.
    s.lockBlock(0, 1500); // evicts the oldest unlocked entry, block 0
    s.lockBlock(0, 0);
    EXPECT_EQ(s.blockLoads, loads + 2);
}

TEST(TSignal, CacheGrowsPastBoundWhenAllLocked)
{
    TCoreTestSignal s(2, 500, 1, 600);
    for (int b = 0; b < 600; ++b)
        s.lockBlock(0, b);
    for (int b = 0; b < 425; ++b)
        s.lockBlock(1, b);
    EXPECT_EQ(s.cachedBlocks(), 1025); // the bound counts all channels
    // All 600 + 425 blocks are locked, so nothing can be evicted and the cache has to exceed its
    // bound.
    s.lockBlock(1, 425);
    EXPECT_EQ(s.cachedBlocks(), 1026);
    EXPECT_EQ(s.blockLoads, 1026);
}

TEST(TSignal, LockBlockRefusesBadIndices)
{
    TCoreTestSignal s(2, 500, 16, 100); // 7 blocks with the partial one
    EXPECT_EQ(s.blockCount(), 7);
    EXPECT_EQ(s.lockBlock(-1, 0), nullptr);
    EXPECT_EQ(s.lockBlock(2, 0), nullptr);
    EXPECT_EQ(s.lockBlock(0, -1), nullptr);
    EXPECT_EQ(s.lockBlock(0, 7), nullptr);
    s.unlockBlock(5, 5000); // ignored
    EXPECT_EQ(s.cachedBlocks(), 0);
}

TEST(TSignal, UpdateBlocksCountsPartialBlockAndDropsUnlocked)
{
    // 4097 samples are one full block and one sample over; the last argument decides whether that
    // remainder counts as a block.
    TCoreTestSignal whole(1, 500, 4096, 4097, false);
    EXPECT_EQ(whole.blockCount(), 1);
    TCoreTestSignal partial(1, 500, 4096, 4097, true);
    EXPECT_EQ(partial.blockCount(), 2);

    // A grown last block is read afresh; a locked one stays.
    TCoreTestSignal s(1, 500, 4, 6);
    s.set(0, 5, 7);
    // This read goes through the cache and leaves block 1 there with the 7. Without updateBlocks
    // the later 9 could stay hidden behind it.
    EXPECT_EQ(s.getSample(0, 5), 7);
    s.lockBlock(0, 0);
    s.set(0, 5, 9);
    s.set(0, 0, 3);
    s.updateBlocks(true);
    EXPECT_EQ(s.cachedBlocks(), 1);
    EXPECT_EQ(s.getSample(0, 5), 9);
    EXPECT_EQ(s.getSample(0, 0), 0) << "locked block 0 keeps its old contents";
    s.unlockBlock(0, 0);
}
