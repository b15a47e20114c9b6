/*
 * Exercises a chain of filtered views over a finished recording, in which each existing view reads
 * the one before and output() is the last. The baseline line is there from construction; build()
 * adds the others according to rate, names and flags, and throws when the chosen mains filter has
 * no definition. Further tests check the removal of offsets, ramps, mains and drift, the phase and
 * the joins between blocks. The last one compares the result on a real ECG with the live FIR
 * chain.
 */
#include "TIirFilterSet.h"

#include "TFilterSetFixtures.h"
#include "TFilterTables.h"
#include "TFilteredSignal.h"
#include "TFirFilterSet.h"

#include <exception>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace TFilterSetFixtures;

namespace {

const int Block = 4096; // the sample file's block size

// A whole recording: `blocks` full blocks of wave(channel, i).
std::unique_ptr<TShortRingSignal> recording(int rate, int channels, int length,
    const std::function<double(int, int)>& wave, int blockSize = Block)
{
    // Rounds the length up to whole blocks and adds a spare one, so the ring does not wrap: 12289
    // samples in blocks of 4096 give 4 + 1 = 5 blocks.
    auto source = makeSource(rate, channels, blockSize, (length + blockSize - 1) / blockSize + 1);
    appendWave(*source, length, wave);
    return source;
}

} // namespace

TEST(TIirFilterSet, StagesFollowRateAndFlags)
{
    struct Case
    {
        const char* name;
        int rate;
        const char* lowPass;
        bool mainsOn, lowPassOn, baselineOn;
        // The letters stand in chain order. At 250 all flags together give only "BL": that rate
        // has neither a notch nor a baseline high-pass here.
        const char* views; // B baseline line, H 0.25 Hz high-pass, M mains, L low-pass, P baseline
                           // high-pass
        const TFirTable* lowPassTable;
    };
    using namespace TFilterTables;
    const Case cases[] = {
        { "250 all off", 250, "40hz", false, false, false, "B", nullptr },
        { "500 all off", 500, "40hz", false, false, false, "BH", nullptr },
        { "1000 all off", 1000, "40hz", false, false, false, "B", nullptr },
        { "250 all on", 250, "40hz", true, true, true, "BL", &lowPass40Hz250 },
        { "250 low-pass whatever the name", 250, "25hz", false, true, false, "BL",
            &lowPass40Hz250 },
        { "500 all on", 500, "40hz", true, true, true, "BHMLP", &lowPass40Hz500 },
        { "500 25hz", 500, "25hz", false, true, false, "BHL", &lowPass25Hz500 },
        { "1000 all on", 1000, "40hz", true, true, true, "BMLP", &lowPass40Hz1000 },
        { "1000 25hz", 1000, "25hz", false, true, true, "BLP", &lowPass25Hz1000 },
        { "unknown low-pass name is left out", 500, "30hz", false, true, false, "BH", nullptr },
        { "unknown rate", 360, "40hz", true, true, true, "B", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = recording(c.rate, 2, 2 * Block, [](int, int) { return 0.0; });
        TIirFilterSet set(source.get(), 0);
        set.setLowPass(c.lowPass);
        set.build(c.mainsOn, c.lowPassOn, c.baselineOn);
        EXPECT_EQ(set.mainsOn(), c.mainsOn);
        EXPECT_EQ(set.lowPassOn(), c.lowPassOn);
        EXPECT_EQ(set.baselineOn(), c.baselineOn);
        const std::pair<char, TFilteredSignal*> views[] = { { 'B', set.baselineCorrection() },
            { 'H', set.highPass() }, { 'M', set.mainsNotch() }, { 'L', set.lowPassView() },
            { 'P', set.baselineHighPass() } };
        // Follows the chain the same way for each row: in "BHL" the low-pass must read the
        // high-pass, because the notch between them is absent.
        TSignal* last = source.get();
        for (const auto& [letter, view] : views) {
            SCOPED_TRACE(letter);
            const bool expected = std::string(c.views).find(letter) != std::string::npos;
            ASSERT_EQ(view != nullptr, expected);
            if (view) {
                EXPECT_EQ(view->source(), last); // each view reads the one before
                last = view;
            }
        }
        EXPECT_EQ(set.output(), last);
        EXPECT_EQ(set.lowPassTable(), c.lowPassTable);
    }
}

TEST(TIirFilterSet, UndefinedMainsFilterIsAnErrorCallersCanCatch)
{
    // Both rates have a 50 Hz notch but none for 60 Hz, so the request must be refused, not
    // silently dropped.
    for (int rate : { 500, 1000 }) {
        SCOPED_TRACE(rate);
        auto source = recording(rate, 1, Block, [](int, int) { return 0.0; });
        TIirFilterSet set(source.get(), 0);
        set.setMains("60hz");
        try {
            // The flags ask for every stage, which shows how far the build gets: the notch follows
            // the baseline line and the high-pass and comes before the low-pass, so the error
            // leaves no low-pass view.
            set.build(true, true, true);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) { // the callers' convention
            EXPECT_STREQ(e.what(), "pendiente - filtro no definido");
            EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr);
        }
        // The stages before the notch stay, the last of them being the output.
        EXPECT_EQ(set.mainsNotch(), nullptr);
        EXPECT_EQ(set.lowPassView(), nullptr);
        // The high-pass exists at 500 only; at 1000 the baseline line is the last view left.
        EXPECT_EQ(set.output(),
            rate == 500 ? static_cast<TSignal*>(set.highPass()) : set.baselineCorrection());
        // Still usable with a defined name.
        set.setMains("50hz");
        set.build(true, false, false);
        EXPECT_EQ(set.output(), set.mainsNotch());
    }
    auto source = recording(250, 1, Block, [](int, int) { return 0.0; });
    TIirFilterSet set(source.get(), 0);
    set.setMains("60hz");
    // No notch is built at 250, so the same name causes no error there.
    EXPECT_NO_THROW(set.build(true, false, false));
    EXPECT_EQ(set.output(), set.baselineCorrection());
}

TEST(TIirFilterSet, BaselineLineRemovesOffsetsAndRamps)
{
    struct Case
    {
        const char* name;
        int rate;
        int length;
        double offset;
        double slope; // per sample
        int tolerance;
        // The 6 s cases need the smaller block. 1500 samples do not fill a single block of 4096,
        // so nothing would be readable, while they fill three of 500.
        int blockSize;
    };
    const Case cases[] = {
        { "constant, even length", 500, 3 * Block, 1234.0, 0.0, 0, Block },
        { "constant, odd length", 500, 3 * Block + 1, -777.0, 0.0, 0, Block },
        { "constant, 6 s at 1000", 1000, 6000, 2500.0, 0.0, 0, 500 },
        { "constant, 6 s at 250", 250, 1500, -2500.0, 0.0, 0, 500 },
        { "ramp", 250, 3 * Block, -1500.0, 0.25, 1, Block },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = recording(
            c.rate, 3, c.length, [&](int ch, int i) { return (ch - 1) * c.offset + c.slope * i; },
            c.blockSize);
        TIirFilterSet set(source.get(), 0);
        // Read without calling build(), since this view does not depend on the flags.
        TFilteredSignal* view = set.baselineCorrection();
        ASSERT_NE(view, nullptr);
        const int readable = view->blockCount() * c.blockSize; // whole blocks of the ring
        ASSERT_GT(readable, 0);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < readable; ++i)
                ASSERT_NEAR(view->getSample(ch, i), 0, c.tolerance) << ch << " " << i;
    }
}

TEST(TIirFilterSet, RecordedChainRemovesMainsAndDriftWithoutShiftingTheEcgBand)
{
    for (int rate : { 500, 1000 }) {
        SCOPED_TRACE(rate);
        auto source = recording(rate, 2, 6 * Block, [&](int ch, int i) {
            const double t = double(i) / rate;
            return 1000.0 * std::sin(2 * Pi * 10 * t) + 800.0 * std::sin(2 * Pi * 50 * t + 0.3)
                + 3000.0 * std::sin(2 * Pi * 0.2 * t) + 400.0 * ch;
        });
        TIirFilterSet set(source.get(), nullptr);
        set.build(true, true, true);
        TSignal& out = *set.output();
        ASSERT_EQ(out.blockCount(), 6);
        // The middle of the recording: whole seconds, whole periods.
        const int start = 2 * Block;
        // 5 s hold 50 periods of 10 Hz, 250 of 50 Hz and one of 0.2 Hz, so the projections do not
        // disturb one another. Even at 1000 the stretch ends at 8192 + 5000 = 13192, far from the
        // end of the recording.
        const int count = 5 * rate;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(20 * std::log10(amplitude(out, ch, start, count, 10.0) / 1000.0), 0.0, 0.5);
            EXPECT_LT(20 * std::log10(amplitude(out, ch, start, count, 50.0) / 800.0), -40.0);
            EXPECT_LT(amplitude(out, ch, start, count, 0.2), 30.0); // drift down by 40 dB
        }
        // Zero phase: the 10 Hz wave itself (the even-length low-pass centres half
        // a sample early), and no step where one block's run meets the next one's.
        auto wave = [&](int j) { return 1000.0 * std::sin(2 * Pi * 10 * (j + 0.5) / rate); };
        // Half a block at the start and a whole one at the end are left out, where a filter lacks
        // neighbouring samples to settle on.
        for (int j = Block / 2; j < 5 * Block; ++j)
            ASSERT_NEAR(out.getSample(0, j), wave(j), 50.0) << j;
        for (int seam = Block; seam < 6 * Block; seam += Block) {
            auto s = [&](int j) { return out.getSample(0, j) - wave(j); };
            // Compares the change of the error across the seam with its change just before. An
            // error of 10, 11, 12 drifts evenly and gives 0; 10, 11, 30 gives 19 - 1 = 18 and
            // fails. A slow deviation passes, a jump does not.
            EXPECT_NEAR(s(seam) - s(seam - 1), s(seam - 1) - s(seam - 2), 6.0) << seam;
        }
    }
}

TEST(TIirFilterSet, RealRecordAgreesWithTheLiveChain)
{
    // PTB record s0010_re: 12 leads at 1000 samples per second, 0.5 uV per unit.
    // The recorded chain (recursive, zero phase) and the live chain (FIR) are two
    // designs of one pass band: on a real ECG they must draw the same trace.
    const std::string path = std::string(PHYSIONET_DIR) + "/ptbdb/s0010_re.dat";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        GTEST_SKIP() << "no " << path;
    const int leads = 12;
    const int length = 5 * Block; // 20.5 s, whole blocks
    // The samples are interleaved, one value per lead for each instant, so lead c of sample i is
    // at i * leads + c. They are read as raw int16_t, in the byte order of the machine.
    std::vector<int16_t> frames(size_t(length) * leads);
    file.read(reinterpret_cast<char*>(frames.data()), std::streamsize(frames.size() * 2));
    ASSERT_TRUE(file);

    auto source = makeSource(1000, leads, Block, 6);
    // Built while the source is empty, so that sample j of the live output belongs to sample j of
    // the source. A later build would start the output at the then newest sample and break the
    // comparison below.
    TFirFilterSet live(source.get());
    live.build(true, true, true);
    for (int done = 0; done < length; done += 100) { // 100 ms at a time, as acquired
        // The length is no multiple of 100: the last piece holds the remaining 80 samples.
        appendWave(*source, std::min(100, length - done),
            [&](int c, int i) { return frames[size_t(i) * leads + c]; });
        live.process();
    }
    // Created after the loop, when the recording is complete.
    TIirFilterSet recorded(source.get(), 0);
    recorded.build(true, true, true);

    for (int c = 0; c < leads; ++c) {
        SCOPED_TRACE(c);
        double xy = 0.0, xx = 0.0, yy = 0.0, dd = 0.0;
        // The live output trails by 195 + 11 + 677 = 883 samples and ends at 20480 - 883 = 19597,
        // so reading up to 16000 stays inside it.
        for (int j = 4000; j < 16000; ++j) { // clear of both ends
            const double x = live.output()->getSample(c, j); // sample j of the source
            const double y = recorded.output()->getSample(c, j);
            xy += x * y;
            xx += x * x;
            yy += y * y;
            dd += (x - y) * (x - y);
        }
        EXPECT_GT(std::sqrt(xx / 12000), 100.0); // a real trace, not a flat line
        EXPECT_GT(xy / std::sqrt(xx * yy), 0.99);
        // The correlation is blind to scale: a trace at 80 % of the height would still score 1.
        // The relative difference, 0.2 in that case, catches it.
        EXPECT_LT(std::sqrt(dd / xx), 0.1);
    }
}
