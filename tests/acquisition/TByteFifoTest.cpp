/*
 * Checks TByteFifo for order, read limits and use from two threads, and acqMaskedChannelNames for
 * the channels a bit mask selects.
 */
#include "TByteFifo.h"

#include "TAcqDevice.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Reading 4 of 6 bytes leaves 2, and 2 more written make the 4 that the oversized read returns.
// Zero and negative counts read nothing.
TEST(TByteFifo, ReadsInOrderAndNoMoreThanQueued)
{
    TByteFifo fifo;
    EXPECT_EQ(fifo.bytesAvailable(), 0);
    fifo.write("abcdef", 6);
    char buf[16] = {};
    EXPECT_EQ(fifo.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(fifo.bytesAvailable(), 2);
    fifo.write("gh", 2);
    // Asking for more than is there returns what is there and empties it.
    EXPECT_EQ(fifo.read(buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), "efgh");
    EXPECT_EQ(fifo.bytesAvailable(), 0);
    EXPECT_EQ(fifo.read(buf, 16), 0);
    EXPECT_EQ(fifo.read(buf, 0), 0);
    EXPECT_EQ(fifo.read(buf, -3), 0);
}

// A lost byte would keep the read loop from reaching its total, a repeated one would break the
// pattern of values 0 to 127.
TEST(TByteFifo, WriterAndReaderThreadsLoseNothing)
{
    TByteFifo fifo;
    const int total = 200000;
    std::thread writer([&] {
        for (int i = 0; i < total; i += 100) {
            char chunk[100];
            for (int k = 0; k < 100; ++k)
                chunk[k] = static_cast<char>((i + k) & 0x7f);
            fifo.write(chunk, 100);
        }
    });
    std::vector<char> got;
    got.reserve(total);
    // 333 is no multiple of the 100-byte writes, so a full read ends inside a written chunk.
    char buf[333];
    while (static_cast<int>(got.size()) < total) {
        const int n = fifo.read(buf, sizeof buf);
        got.insert(got.end(), buf, buf + n);
        if (n == 0)
            std::this_thread::yield();
    }
    writer.join();
    ASSERT_EQ(static_cast<int>(got.size()), total);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(got[i], static_cast<char>(i & 0x7f)) << "byte " << i;
}

// Bit n stands for channel n, so with 14 channels bits 0 to 13 count, and 0x3 << 14 sets only bits
// 14 and 15.
TEST(TAcqDevice, MaskSelectsChannelsInTableOrder)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(acqMaskedChannelNames(acqTiltTestMask, 14), (Names { "II", "V2", "V5" }));
    EXPECT_EQ(acqMaskedChannelNames(acqAllChannelsMask, 14).size(), 14u);
    EXPECT_EQ(acqMaskedChannelNames(acqAllChannelsMask, 14).back(), "CR5");
    // Bits beyond the file's channels select nothing.
    EXPECT_EQ(acqMaskedChannelNames(0x3 << 14, 14), Names {});
}
