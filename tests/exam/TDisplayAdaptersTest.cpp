/*
 * These tests check the adapters that hand recorded signals, trends and the engine's average beat
 * to the display code. The saturation, review and trend tests work on small hand-made data with
 * exact expected positions, while the live sources run over a real engine fed by a scripted
 * device. In those live tests the adapter is built on the engine first, then acquisition starts,
 * then the frames are released and the adapter is queried. Ranges are half-open throughout: the
 * end is the first sample after the stretch.
 */
#include "TEcgAnalyzer.h"
#include "TMonitorAverageBeatSource.h"
#include "TMonitorSignalSource.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TReviewSignalSource.h"
#include "TSaturation.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTestExam.h"
#include "TTrendPairPlotData.h"
#include "TTrendPlotData.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One channel of 16-bit samples: 100 zeros, the run, 100 zeros.
std::unique_ptr<TShortRingSignal> withRun(const std::vector<int16_t>& run, int bits = 16)
{
    // The run begins at sample 100, so its element k is sample 100 + k, and the signal holds 200
    // samples more than the run.
    auto signal = std::make_unique<TShortRingSignal>(256, 4096, 1, 500);
    std::vector<int16_t> samples(100, 0);
    samples.insert(samples.end(), run.begin(), run.end());
    samples.insert(samples.end(), 100, 0);
    // The pointer is taken only after the last insert, since growing the vector can move its
    // storage.
    int16_t* channels[] = { samples.data() };
    signal->appendChannels(channels, static_cast<int>(samples.size()));
    signal->setResolution(bits);
    return signal;
}

// A scripted device, a study in a store of its own and the engine over them.
struct TEngineRun
{
    // The exam owns the device, and the raw pointer beside it is only a view. It is read from the
    // exam, so exam has to stay declared before device. The engine is created last, once the setup
    // has its device, study and protocol.
    explicit TEngineRun(std::vector<int16_t> frames, int rate = 500)
        : exam(std::make_unique<TScriptedAcqDevice>(
            TSyntheticEcg().names(), rate, std::move(frames), 150))
        , device(static_cast<TScriptedAcqDevice*>(exam.setup.device()))
    {
        exam.createStudy();
        auto resting = std::make_unique<TProtocol>();
        resting->setType(TProtocol::RestingEcg);
        resting->addTreadmillStage(TStage::Rest, 600, 0, 0);
        exam.setup.setProtocol(std::move(resting));
        engine = exam.setup.createEngine();
    }
    // Runs also when a failed ASSERT leaves the test early. Acquisition stops and the engine goes
    // while the exam and its device still exist.
    ~TEngineRun()
    {
        engine->stopAcquisition();
        engine.reset();
    }

    // Releases everything left in one go, then runs the event loop until the raw ring holds as
    // many samples as the device has frames. Call it after startAcquisition. The 60 s limit turns
    // a stall into a failure instead of a hang. The ASSERT returns from this helper only, so the
    // calling test continues.
    void feedAll()
    {
        device->release(device->totalFrames() - device->released());
        QElapsedTimer timer;
        timer.start();
        while (engine->rawRing()->length() < device->totalFrames() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(engine->rawRing()->length(), device->totalFrames());
    }

    TTestExam exam;
    TScriptedAcqDevice* device; // the examination's
    std::unique_ptr<TEcgAnalyzer> engine;
};

// Each pair is the position first, then the value.
TResultTrend trendOf(const std::vector<std::pair<double, double>>& points)
{
    TResultTrend trend;
    for (const auto& p : points)
        trend.append(p.first, p.second);
    return trend;
}

} // namespace

// The bound is 2^(bits-1) - 2, so 12 bits give 2048 - 2 = 2046. It holds for 2 to 31 bits; outside
// that range -1 means there is no bound.
TEST(TSaturation, BoundOnlyWhereTheFormulaHolds)
{
    const std::pair<int, int> cases[] = { { 0, -1 }, { 1, -1 }, { 2, 0 }, { 12, 2046 },
        { 16, 32766 }, { 31, 1073741822 }, { 32, -1 }, { -3, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(TSaturation::limitFor(c.first), c.second) << c.first << " bits";
}

// A sample counts as saturated when its magnitude is above 32766, whichever its sign, and
// neighbours of opposite sign form one run. In "one above" the two high samples are 101 and 102,
// hence start 101 and end 103.
TEST(TReviewSignalSource, FindsSaturatedRunsOfTheSampleFile)
{
    struct Case
    {
        const char* name;
        std::vector<int16_t> run;
        bool found;
        int start;
        int end;
    };
    const Case cases[] = {
        { "at the bound", { 32766, 32766, -32766, -32766 }, false, 0, 0 },
        { "one above", { 100, 32767, 32767, 100 }, true, 101, 103 },
        { "lowest code", { -32768, -32768, -32768 }, true, 100, 103 },
        { "mixed signs in one run", { 32767, -32768 }, true, 100, 102 },
        { "clean", { 1000, -1000 }, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto signal = withRun(c.run);
        TReviewSignalSource source(signal.get());
        EXPECT_EQ(source.clamp(), 32766);
        int start = -1;
        int end = -1;
        EXPECT_EQ(source.findOutOfRange(0, 0, signal->length(), &start, &end), c.found);
        if (c.found) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
        EXPECT_FALSE(source.findOutOfRange(1, 0, signal->length(), &start, &end))
            << "no such channel";
    }

    // A run that goes past the asked range ends at its end.
    auto signal = withRun({ 32767, 32767, 32767, 32767 });
    TReviewSignalSource source(signal.get());
    int start = 0;
    int end = 0;
    // The run covers samples 100 to 103, but the start is cut to the asked range too: 102, not
    // 100.
    ASSERT_TRUE(source.findOutOfRange(0, 102, 103, &start, &end));
    EXPECT_EQ(start, 102);
    EXPECT_EQ(end, 103);

    // A 1-bit file would have every sample saturated: nothing is marked.
    auto coarse = withRun({ 1, -1, 0 }, 1);
    EXPECT_FALSE(TReviewSignalSource(coarse.get()).findOutOfRange(0, 0, 203, &start, &end));
}

TEST(TTrendPlotData, SeriesOfTheTrends)
{
    TResultTrend hr = trendOf({ { 1.0, 70.0 }, { 2.5, 72.0 } });
    TTrendPlotData series(&hr);
    ASSERT_EQ(series.count(), 2);
    EXPECT_EQ(series.x(1), 2.5);
    EXPECT_EQ(series.y(1), 72.0);
    EXPECT_EQ(TTrendPlotData(nullptr).count(), 0);

    TResultTrend sys = trendOf({ { 60.0, 120.0 }, { 180.0, 150.0 }, { 300.0, 170.0 } });
    TResultTrend dia = trendOf({ { 60.0, 80.0 }, { 180.0, 85.0 }, { 300.0, 90.0 } });
    TTrendPairPlotData pairs(&sys, &dia);
    ASSERT_EQ(pairs.count(), 6);
    // Each pair gives two points at the same x, the diastolic at the even index and the systolic
    // at the odd one. Index 3 is therefore the systolic 150 at 180.
    const double xs[] = { 60.0, 60.0, 180.0, 180.0, 300.0, 300.0 };
    const double ys[] = { 80.0, 120.0, 85.0, 150.0, 90.0, 170.0 };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pairs.x(i), xs[i]) << i;
        EXPECT_EQ(pairs.y(i), ys[i]) << i;
    }

    // A systolic value without its diastolic one makes no half bar.
    sys.append(420.0, 160.0);
    // The same adapter object is asked again after its trends changed, so the count must follow
    // them: four systolic and three diastolic values still make 3 * 2 = 6 points.
    EXPECT_EQ(pairs.count(), 6);
    dia.clear();
    EXPECT_EQ(pairs.count(), 0);
    EXPECT_EQ(TTrendPairPlotData(&sys, nullptr).count(), 0);
}

// The live sources over a real engine: the display signal's clipped stretch
// and the ST points once the average has beats.
// A lead held at the converter's top code for 3 s, as a clipping amplifier
// leaves it: marked where it lies in the ring behind the display filters,
// with the filters on or off, though the filters' output (even with every
// filter off, its fixed first stage) no longer holds the plateau.
TEST(TMonitorSources, MarkAClippedLeadWithFiltersOnOrOff)
{
    struct Case
    {
        const char* name;
        bool filters;
    };
    const Case cases[] = {
        { "filters on", true },
        { "filters off", false },
    };
    const int kV1 = 6;
    const int kV5 = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSyntheticEcg ecg;
        ecg.seconds = 15.0; // whole device chunks
        std::vector<int16_t> frames = ecg.frames();
        const int clipFrom = 8 * ecg.rate;
        const int clipTo = 11 * ecg.rate;
        // Frames are interleaved, one sample per channel, so sample i of a lead lies at i *
        // channels + lead. Only V1 is overwritten.
        for (int i = clipFrom; i < clipTo; ++i)
            frames[static_cast<std::size_t>(i * TSyntheticEcg::channels + kV1)] = 32767;
        TEngineRun run(frames);
        TEcgAnalyzer& engine = *run.engine;
        engine.rebuildFilters(c.filters, c.filters, c.filters);
        TMonitorSignalSource live(&engine, 16);
        EXPECT_EQ(live.limit(), 32766);
        engine.startAcquisition();
        run.feedAll();
        // Display sample j is device sample j: the filters were built before the first block.
        const int length = engine.displaySignal()->length();
        // The display signal must reach past the clipped stretch, or the end found below would be
        // the end of the data.
        ASSERT_GT(length, clipTo);
        int start = 0;
        int end = 0;
        ASSERT_TRUE(live.findOutOfRange(kV1, 0, length, &start, &end));
        EXPECT_EQ(start, clipFrom);
        EXPECT_EQ(end, clipTo);
        // V5 was left alone, so this shows that marking is per lead.
        EXPECT_FALSE(live.findOutOfRange(kV5, 0, length, &start, &end));

        // With an offset of 100, position p of the adapter is ring sample p + 100. Asking from
        // -100 to length - 100 covers the same samples, and the positions found come back 100
        // lower.
        TMonitorSignalSource shifted(&engine, 16, 100);
        int start2 = 0;
        int end2 = 0;
        ASSERT_TRUE(shifted.findOutOfRange(kV1, -100, length - 100, &start2, &end2));
        EXPECT_EQ(start2, start - 100);
        EXPECT_EQ(end2, end - 100);
        // One bit has no usable bound, so even the clipped lead is not marked.
        EXPECT_FALSE(TMonitorSignalSource(&engine, 1).findOutOfRange(kV1, 0, length, &start, &end));
    }
}

TEST(TMonitorSources, StMeasurementOfTheEngine)
{
    TSyntheticEcg ecg;
    ecg.seconds = 14.0;
    for (double& level : ecg.stLevel)
        level = -0.2;
    TEngineRun run(ecg.frames());
    TEcgAnalyzer& engine = *run.engine;
    TMonitorAverageBeatSource st(&engine);
    const int kV5 = 10;
    engine.startAcquisition();

    // The values preset here differ from what a failed call leaves in j, so the check for 0 below
    // proves that j is written even when there is no measurement.
    int iso = -1;
    int j = -1;
    int stPos = -1;
    double level = 1.0;
    EXPECT_FALSE(st.stMeasurement(kV5, &iso, &j, &stPos, &level)) << "no beats yet";
    EXPECT_EQ(j, 0);

    // No frame is released before feedAll, which is why the query above finds no beats.
    engine.start("20261219060000");
    run.feedAll();
    ASSERT_TRUE(st.stMeasurement(kV5, &iso, &j, &stPos, &level));
    const TEcgAnalyzer::TStMark mark = engine.stMark(kV5);
    EXPECT_EQ(iso, mark.iso);
    EXPECT_EQ(j, mark.j);
    EXPECT_EQ(stPos, mark.st);
    EXPECT_LT(iso, j);
    EXPECT_LT(j, stPos);
    // The adapter must pass on the engine's level unchanged, while the comparison with the
    // synthetic -0.2 allows for measuring error: -0.25 to -0.15 passes.
    EXPECT_DOUBLE_EQ(level, engine.stLevel(kV5));
    EXPECT_NEAR(level, -0.2, 0.05);
    EXPECT_FALSE(st.stMeasurement(15, &iso, &j, &stPos, &level)) << "a lead the device lacks";
    engine.stop();
}
