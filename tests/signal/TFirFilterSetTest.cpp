/*
 * Exercises a chain of up to four filter stages, each reading the ring written by the one before.
 * The tests choose names and mode, call build() to create the stages, append samples to the source
 * and call process() to move them through; output() is the last ring, or the source itself when
 * there is no stage. The cases check which stages exist, how far each ring trails its input, what
 * a rebuild discards and what the whole chain does to mains, drift and the wanted signal. Settings
 * made by name have to precede build() to take part in it.
 */
#include "TFirFilterSet.h"

#include "TFftFilter.h"
#include "TFilterSetFixtures.h"
#include "TFilterTables.h"
#include "TKernelFilter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace TFilterSetFixtures;
using Stage = TFirFilterSet::Stage;

TEST(TFirFilterSet, StagesFollowRateAndNames)
{
    using namespace TFilterTables;
    // Only the address of this empty table counts. It is a marker in the baseline column, distinct
    // from every real table, and its contents are not read.
    static const TFirTable fftMarker = {};
    const TFirTable* const fft = &fftMarker; // an FFT stage, which has no table
    struct Case
    {
        const char* name;
        int rate;
        const char* mains;
        const char* lowPass;
        const char* mode;
        bool mainsOn, lowPassOn, baselineOn;
        // In these four columns a null pointer means that the stage must be absent.
        const TFirTable* pre;
        const TFirTable* notch;
        const TFirTable* low;
        const TFirTable* baseline;
    };
    const Case cases[] = {
        { "500 all off keeps the pre stage", 500, "50hz", "40hz", "fir", false, false, false,
            &preFilter500, nullptr, nullptr, nullptr },
        { "250 all off", 250, "50hz", "40hz", "fir", false, false, false, nullptr, nullptr, nullptr,
            nullptr },
        { "1000 all off", 1000, "50hz", "40hz", "fir", false, false, false, nullptr, nullptr,
            nullptr, nullptr },
        { "250 all on", 250, "50hz", "40hz", "fir", true, true, true, nullptr, &notch50Hz250,
            &lowPass40Hz250, &baselineFir250 },
        { "500 all on", 500, "50hz", "40hz", "fir", true, true, true, &preFilter500, &notch50Hz500,
            &lowPass40Hz500, &baselineFir500 },
        { "1000 all on", 1000, "50hz", "40hz", "fir", true, true, true, nullptr, &notch50Hz1000,
            &lowPass40Hz1000, &baselineFir1000 },
        { "60hz 250", 250, "60hz", "25hz", "fir", true, false, false, nullptr, &notch60Hz250,
            nullptr, nullptr },
        { "60hz 500", 500, "60hz", "25hz", "fir", true, true, false, &preFilter500, &notch60Hz500,
            &lowPass25Hz500, nullptr },
        { "60hz 1000", 1000, "60hz", "25hz", "fir", true, true, false, nullptr, &notch60Hz1000,
            &lowPass25Hz1000, nullptr },
        { "250 takes its one low-pass whatever the name", 250, "50hz", "25hz", "fir", false, true,
            false, nullptr, nullptr, &lowPass40Hz250, nullptr },
        { "fft baseline", 1000, "50hz", "40hz", "fft", false, false, true, nullptr, nullptr,
            nullptr, fft },
        { "unknown names leave stages out", 500, "55hz", "30hz", "iir", true, true, true,
            &preFilter500, nullptr, nullptr, nullptr },
        { "names are case-sensitive", 1000, "50Hz", "40Hz", "FIR", true, true, true, nullptr,
            nullptr, nullptr, nullptr },
        { "unknown rate: fir stages left out, fft kept", 360, "50hz", "40hz", "fft", true, true,
            true, nullptr, nullptr, nullptr, fft },
        { "unknown rate: no fir baseline", 360, "50hz", "40hz", "fir", true, true, true, nullptr,
            nullptr, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = makeSource(c.rate, 2);
        TFirFilterSet set(source.get());
        set.setMains(c.mains);
        set.setLowPass(c.lowPass);
        set.setMode(c.mode);
        set.build(c.mainsOn, c.lowPassOn, c.baselineOn);
        // The flags report what was asked for, not what was built: with unknown names all three
        // are true although no such stage exists.
        EXPECT_EQ(set.mainsOn(), c.mainsOn);
        EXPECT_EQ(set.lowPassOn(), c.lowPassOn);
        EXPECT_EQ(set.baselineOn(), c.baselineOn);
        // Walks along the chain: last is the signal the next existing stage must read. Absent
        // stages leave it unchanged, so at 250 with everything off it is still the source when
        // compared with output().
        TSignal* last = source.get();
        const std::pair<Stage, const TFirTable*> stages[] = { { Stage::Pre, c.pre },
            { Stage::Mains, c.notch }, { Stage::LowPass, c.low }, { Stage::Baseline, c.baseline } };
        for (const auto& [stage, table] : stages) {
            SCOPED_TRACE(static_cast<int>(stage));
            if (!table) {
                EXPECT_EQ(set.stageFilter(stage), nullptr);
                EXPECT_EQ(set.stageRing(stage), nullptr);
                continue;
            }
            ASSERT_NE(set.stageFilter(stage), nullptr);
            ASSERT_NE(set.stageRing(stage), nullptr);
            // An FFT stage is recognised by its filter type, since it reports no table.
            if (table == fft) {
                EXPECT_NE(dynamic_cast<TFftFilter*>(set.stageFilter(stage)), nullptr);
                EXPECT_EQ(set.stageTable(stage), nullptr);
            } else {
                EXPECT_NE(dynamic_cast<TKernelFilter*>(set.stageFilter(stage)), nullptr);
                EXPECT_EQ(set.stageTable(stage), table);
            }
            EXPECT_EQ(set.stageFilter(stage)->source(), last); // each stage reads the one before
            last = set.stageRing(stage);
        }
        EXPECT_EQ(set.output(), last);
    }
}

TEST(TFirFilterSet, StageRingsCopyTheSourceDescription)
{
    auto source = makeSource(500, 3);
    TFirFilterSet set(source.get());
    set.build(true, true, true);
    for (Stage stage : { Stage::Pre, Stage::Mains, Stage::LowPass, Stage::Baseline }) {
        TShortRingSignal* ring = set.stageRing(stage);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->channelCount(), 3);
        EXPECT_EQ(ring->samplingRate(), 500);
        EXPECT_EQ(ring->blockSize(), 256);
        // The ring size is not taken from the source, which holds 2000 blocks of 256; a stage ring
        // holds 100 of them, 25600 samples.
        EXPECT_EQ(ring->capacity(), 25600);
        EXPECT_EQ(ring->resolution(), 12);
        EXPECT_DOUBLE_EQ(ring->gainMin(), -5.0);
        EXPECT_DOUBLE_EQ(ring->gainMax(), 5.0);
        EXPECT_STREQ(ring->channel(2)->name(), "III");
    }
}

TEST(TFirFilterSet, OutputTrailsByTheStageDelaysAndStaysAligned)
{
    // Built over a source that already holds samples: the chain starts from the
    // newest one. An impulse must come out centred where it went in; the
    // even-length low-passes put their centre half a sample early.
    struct Case
    {
        int rate;
        bool lowPassOn;
        // At 500 without the low-pass this is 750 + 97 + 250 = 1097, and the low-pass adds 6.
        int delay; // sum of the stage delays, mode "fir"
    };
    const Case cases[] = {
        { 500, false, 750 + 97 + 250 },
        { 500, true, 750 + 97 + 6 + 250 },
        { 250, false, 54 + 191 },
        { 250, true, 54 + 31 + 191 },
        { 1000, false, 195 + 677 },
        { 1000, true, 195 + 11 + 677 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.lowPassOn ? " with low-pass" : ""));
        auto source = makeSource(c.rate, 2);
        appendWave(*source, 1234, [](int, int) { return 300.0; });
        // The wave function receives positions counted from the start of the source, 1234 samples
        // before the build, so the impulse has to be placed at start + impulseAt. Output positions
        // count from the build instead.
        const int start = source->length();
        TFirFilterSet set(source.get());
        set.build(true, c.lowPassOn, true);
        const int impulseAt = 2000; // counted from the build
        const int fed = 5000;
        for (int done = 0; done < fed; done += 250) { // in pieces, as the engine does
            appendWave(*source, 250, [&](int channel, int i) {
                // Opposite signs on the two channels reveal a mix-up between them. The constant
                // 300 is removed by the baseline stage, which leaves the impulse as the largest
                // value.
                return i == start + impulseAt ? (channel ? -20000.0 : 20000.0) : 300.0;
            });
            set.process();
        }
        TSignal& out = *set.output();
        // A stage withholds its last samples until enough later input has arrived, so the delay
        // shortens the output instead of shifting it: sample j still belongs to source sample
        // start + j.
        EXPECT_EQ(out.length(), fed - c.delay);
        for (int channel = 0; channel < 2; ++channel) {
            int peak = 0;
            // The strict comparison keeps the earliest of equal peaks. An even-length low-pass has
            // two equal middle taps, 5 and 6 of 12 with a delay of 6, so the impulse appears at
            // impulseAt - 1 and impulseAt alike, and rounding decides between them.
            for (int j = 0; j < out.length(); ++j)
                if (std::abs(out.getSample(channel, j)) > std::abs(out.getSample(channel, peak)))
                    peak = j;
            if (c.lowPassOn)
                EXPECT_TRUE(peak == impulseAt || peak == impulseAt - 1) << peak;
            else
                EXPECT_EQ(peak, impulseAt);
            EXPECT_EQ(out.getSample(channel, peak) > 0, channel == 0);
        }
    }
    // Per stage at 500: each ring trails its input by that stage's delay.
    auto source = makeSource(500, 1);
    TFirFilterSet set(source.get());
    set.build(true, true, true);
    appendWave(*source, 3000, [](int, int) { return 0.0; });
    set.process();
    EXPECT_EQ(set.stageRing(Stage::Pre)->length(), 3000 - 750);
    EXPECT_EQ(set.stageRing(Stage::Mains)->length(), 3000 - 750 - 97);
    EXPECT_EQ(set.stageRing(Stage::LowPass)->length(), 3000 - 750 - 97 - 6);
    EXPECT_EQ(set.stageRing(Stage::Baseline)->length(), 3000 - 1103);
}

TEST(TFirFilterSet, RebuildStartsOverFromTheNewestSample)
{
    auto source = makeSource(1000, 1);
    TFirFilterSet set(source.get());
    set.build(false, true, false);
    appendWave(*source, 500, [](int, int) { return 100.0; });
    set.process();
    // The low-pass name was not set, so the delay of 11 also shows that the 40 Hz table is the
    // default; the 25 Hz one would give 17.
    EXPECT_EQ(set.output()->length(), 500 - 11);
    set.build(false, true, false);
    EXPECT_EQ(set.output()->length(), 0);
    // The new filter starts reading at the end of the source, so the 500 samples already there
    // produce no output again.
    EXPECT_EQ(set.stageFilter(Stage::LowPass)->position(), 500);
    appendWave(*source, 100, [](int, int) { return 100.0; });
    set.process();
    EXPECT_EQ(set.output()->length(), 100 - 11);
    // With 22 taps and a delay of 11 the first output covers source samples 490 to 511, ten of
    // them older than the rebuild. Zeros in their place would pull the result well below 100.
    EXPECT_NEAR(set.output()->getSample(0, 0), 100, 1); // earlier samples, not zeros, feed it
    set.clear();
    EXPECT_EQ(set.output(), source.get());
}

TEST(TFirFilterSet, ConstantInputGivesZerosAfterTheBaselineStage)
{
    for (int rate : { 250, 500, 1000 })
        for (const char* mode : { "fir", "fft" }) {
            SCOPED_TRACE(testing::Message() << rate << " " << mode);
            auto source = makeSource(rate, 2);
            // This stretch before the build gives the first filter a history of the same constant.
            // The longest baseline table reaches back 1354 - 677 = 677 samples, well inside the
            // 2000, so the FIR output has no start-up step.
            appendWave(*source, 2000, [](int c, int) { return c ? -1234.0 : 2500.0; });
            TFirFilterSet set(source.get());
            set.setMode(mode);
            set.build(false, false, true);
            appendWave(*source, 4000, [](int c, int) { return c ? -1234.0 : 2500.0; });
            set.process();
            // Guards the loops below, which would pass without checking anything on an empty
            // output.
            ASSERT_GT(set.output()->length(), 1000);
            // The FFT's first window is padded with zeros; from the second on it
            // sees only the constant.
            const int first = std::string(mode) == "fft" ? TFftFilter::OutputRun : 0;
            for (int c = 0; c < 2; ++c)
                for (int j = first; j < set.output()->length(); ++j)
                    ASSERT_EQ(set.output()->getSample(c, j), 0) << c << " " << j;
        }
}

TEST(TFirFilterSet, LiveChainRemovesMainsAndDriftAndKeepsTheEcgBand)
{
    // 10 Hz signal, 50 Hz mains and a slow baseline drift through the 500 Hz live
    // chain with the settings every user picks.
    auto source = makeSource(500, 1);
    TFirFilterSet set(source.get());
    set.build(true, true, true);
    auto wave = [](int, int i) {
        const double t = i / 500.0;
        return 1000.0 * std::sin(2 * Pi * 10 * t) + 800.0 * std::sin(2 * Pi * 50 * t + 0.3)
            + 3000.0 * std::sin(2 * Pi * 0.2 * t) + 1500.0;
    };
    // The source was empty at the build, so the first outputs still contain the start-up of the
    // filters. The chain reaches back 750 + 97 + 5 + 250 = 1102 samples, and a start at 2000 is
    // clear of that.
    appendWave(*source, 12000, wave);
    set.process();
    TSignal& out = *set.output();
    ASSERT_EQ(out.length(), 12000 - 1103);
    const int start = 2000; // past every stage's start-up
    const int count = 5000; // 10 s: whole periods of every component
    const double tenHz = amplitude(out, 0, start, count, 10.0);
    // 0.5 dB allows about 6 % of amplitude. The 50 Hz limit of -40 dB leaves at most 8 of the
    // original 800 units.
    EXPECT_NEAR(20 * std::log10(tenHz / 1000.0), 0.0, 0.5);
    EXPECT_LT(20 * std::log10(amplitude(out, 0, start, count, 50.0) / 800.0), -40.0);
    EXPECT_LT(amplitude(out, 0, start, count, 0.2), 3000.0 * 0.01); // drift down by 40 dB
    // What is left is the 10 Hz wave, in place: the chain is linear-phase, the
    // 12-tap low-pass centring half a sample early.
    for (int j = start; j < start + count; ++j)
        ASSERT_NEAR(out.getSample(0, j), 1000.0 * std::sin(2 * Pi * 10 * (j + 0.5) / 500.0), 40.0)
            << j;
}

TEST(TFirFilterSet, SixtyHertzSettingNotchesSixtyNotFifty)
{
    for (const char* mains : { "50hz", "60hz" }) {
        SCOPED_TRACE(mains);
        auto source = makeSource(500, 1);
        TFirFilterSet set(source.get());
        set.setMains(mains);
        set.build(true, false, false);
        appendWave(*source, 4000, [](int, int i) {
            return 1000.0 * std::sin(2 * Pi * 50 * i / 500.0)
                + 1000.0 * std::sin(2 * Pi * 60 * i / 500.0);
        });
        set.process();
        const bool is60 = std::string(mains) == "60hz";
        // 2500 samples are 5 s, or 250 periods of 50 Hz and 300 of 60 Hz, so neither sine leaks
        // into the measurement of the other. The stretch ends at 3000, inside the 4000 - 750 - 97
        // = 3153 samples of output.
        const double at50 = amplitude(*set.output(), 0, 500, 2500, 50.0);
        const double at60 = amplitude(*set.output(), 0, 500, 2500, 60.0);
        EXPECT_LT(is60 ? at60 : at50, 10.0);
        // The frequency that is not notched lies 10 Hz away and must keep its amplitude within 6
        // %.
        EXPECT_NEAR(is60 ? at50 : at60, 1000.0, 60.0);
    }
}
