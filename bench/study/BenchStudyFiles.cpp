/*
 * Times ECG sample files and study documents with Google Benchmark: appending a recording, reading
 * random pages back, and saving and loading a stress study. Helper functions build the same
 * synthetic data on each run, so results can be compared between runs. The benchmarks work in
 * temporary folders of their own and prepare their input before the state loop, so the clock
 * covers the loop body and not the setup.
 */
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyFileHeader.h"
#include "TStudyInfo.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

const int kRate = 500;
const int kChannels = 14;

TStudyInfo recordingInfo()
{
    TStudyInfo info;
    info.channelCount = kChannels;
    info.samplingRate = kRate;
    info.resolution = 16;
    info.gain = 5;
    // Fourteen names, one for each of the kChannels channels; change the two together.
    info.channelNames = "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5";
    return info;
}

// Appends seconds of 14-channel samples in 100 ms blocks, as the engine does.
void record(TEcgFile& file, int seconds)
{
    // 50 frames a block at 500 Hz, so 700 values and 1,400 bytes an append.
    const int block = kRate / 10;
    std::vector<int16_t> frames(static_cast<size_t>(block) * kChannels);
    for (int b = 0; b < seconds * 10; ++b) {
        // i is a size_t, so the sum is unsigned and the subtraction wraps; the cast to int16_t
        // brings it back, giving -2000 for b = 0, i = 0 and a range of -2000 to 1999.
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<int16_t>((b * 31 + i) % 4000 - 2000);
        file.appendInterleaved(frames.data(), static_cast<int>(frames.size() * 2));
    }
}

void BM_AppendThirtyMinutes(benchmark::State& state)
{
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        // A new name per iteration keeps an append from meeting the previous iteration's file.
        std::string path = dir.filePath(QString("r%1.vxecg").arg(run++)).toStdString();
        auto file = createEcgFile(path, recordingInfo());
        record(*file, 30 * 60);
        file->flush();
        benchmark::DoNotOptimize(file->length());
    }
}
BENCHMARK(BM_AppendThirtyMinutes)->Unit(benchmark::kMillisecond);

void BM_ReadRandomPageOfOneHour(benchmark::State& state)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("hour.vxecg").toStdString();
    {
        // The block ends the study, and with it the writer, before the same path is opened for
        // reading.
        TStudy study;
        study.m_ecgFile = createEcgFile(path, recordingInfo());
        QByteArray header = ecgFileHeader(study);
        study.m_ecgFile->writeHeader(header.constData(), header.size());
        record(*study.m_ecgFile, 3600);
    }
    auto file = openEcgFile(path);
    std::mt19937 random(1);
    // Both bounds are inclusive: the last start still leaves a full page of 5,000 samples before
    // the end.
    std::uniform_int_distribution<int> start(0, file->length() - 10 * kRate);
    std::vector<double> page(10 * kRate);
    for (auto _ : state) {
        int from = start(random);
        // The channels share one buffer, so an iteration costs 14 reads of 5,000 samples and the
        // last one stays in page.
        for (int c = 0; c < kChannels; ++c)
            file->getSamples(c, from, 10 * kRate, page.data());
        benchmark::DoNotOptimize(page.data());
    }
}
BENCHMARK(BM_ReadRandomPageOfOneHour)->Unit(benchmark::kMicrosecond);

// A 30-minute stress study: per-second trends, ST per lead, stages and events.
std::unique_ptr<TStudy> stressStudy(const QString& dir)
{
    auto study = std::make_unique<TStudy>();
    study->m_id = 12345;
    study->m_ecgFile = createEcgFile((dir + "/s.vxecg").toStdString(), recordingInfo());
    // The beat file gets a raw pointer to the ECG file, so that one has to be created first.
    study->m_beatFile = std::make_unique<TBeatFile>(
        study->m_ecgFile.get(), (dir + "/s.vxbeats").toStdString(), 256, true);
    QByteArray magic = beatsFileMagic();
    study->m_beatFile->writeHeader(magic.constData(), magic.size());
    study->putProperty("studyType", "Stress test");
    study->putProperty("patient/lastName", "Muñoz");
    TResultSet& r = *study->m_results;
    for (int t = 0; t < 1800; ++t) {
        r.m_BPMTrend->append(t, 70 + t * 0.05);
        r.m_METSTrend->append(t, 1 + t * 0.004);
        for (int lead = 0; lead < TResultSet::stLeadCount; ++lead) {
            r.m_STLevelTrend[lead]->append(t, -0.05 + lead * 0.001 + t * 1e-5);
            r.m_STSlopeTrend[lead]->append(t, 0.3 - t * 1e-4);
        }
    }
    for (int stage = 0; stage < 12; ++stage) {
        r.m_BPMPerStage->set(stage, 80 + stage * 8);
        for (int lead = 0; lead < TResultSet::stLeadCount; ++lead)
            r.m_STLevelPerStage[lead]->set(stage, -0.01 * stage);
    }
    for (int i = 0; i < 60; ++i) {
        TEvent* e = study->m_events->add();
        e->setText("Presión arterial");
        e->position = i * 30.0;
    }
    auto protocol = std::make_unique<TProtocol>();
    protocol->m_name = "Bruce";
    for (int s = 0; s < 11; ++s)
        protocol->addTreadmillStage(TStage::Exercise, 180, 2.7 + s, 10 + s);
    study->m_protocol = std::move(protocol);
    return study;
}

void BM_SaveStressDocument(benchmark::State& state)
{
    QTemporaryDir dir;
    // Declared after dir, the study is destroyed first and lets go of its files before the folder
    // is removed.
    auto study = stressStudy(dir.path());
    std::string path = dir.filePath("s.vxstudy").toStdString();
    for (auto _ : state)
        writeStudyDocument(*study, path.c_str());
}
BENCHMARK(BM_SaveStressDocument)->Unit(benchmark::kMillisecond);

void BM_LoadStressDocument(benchmark::State& state)
{
    QTemporaryDir dir;
    auto study = stressStudy(dir.path());
    std::string path = dir.filePath("s.vxstudy").toStdString();
    writeStudyDocument(*study, path.c_str());
    for (auto _ : state) {
        // loaded dies at the end of the body, so freeing the study counts in the time as well.
        auto loaded = loadStudyDocument(path.c_str());
        benchmark::DoNotOptimize(loaded.get());
    }
}
BENCHMARK(BM_LoadStressDocument)->Unit(benchmark::kMillisecond);

} // namespace
