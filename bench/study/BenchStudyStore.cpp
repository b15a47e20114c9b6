/*
 * Times the local study storage against real folders: creating and deleting studies, listing them,
 * and opening a store with and without its index. The three benchmarks over 10,000 documents share
 * one folder, built when the first of them asks for it. The rebuild benchmark deletes the index
 * there and lets the store make it anew, so the others still find one whatever the order.
 * ensureApplication runs before a store is opened.
 */
#include "BenchApplication.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TStudy.h"
#include "TStudyDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The index makes name and history number unique and picks the type: 7 gives Patient7, 100007 and
// a stress test, 8 a plain ECG.
TStudyInfo newPatient(int i)
{
    TStudyInfo info;
    info.lastName = "Patient" + std::to_string(i);
    info.firstName = "Ana";
    info.medicalHistoryNumber = std::to_string(100000 + i);
    info.studyDateTime = "20261218195000";
    info.studyType = i % 2 ? "Stress test" : "ECG";
    info.samplingRate = 500;
    info.channelCount = 14;
    info.resolution = 16;
    info.gain = 5;
    info.channelNames = "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5";
    return info;
}

void BM_CreateThousandStudies(benchmark::State& state)
{
    ensureApplication();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TLocalStudyStorage store(dir.filePath("root"));
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            TStudyInfo info = newPatient(i);
            store.closeStudy(store.createStudy(info));
        }
    }
    // kIsRate divides the count by the elapsed seconds and kInvert turns that over into seconds
    // per study: 1,000 studies in 2 s give 0.002.
    state.counters["perStudy"] = benchmark::Counter(
        1000.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateThousandStudies)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One delete of a closed study with a minute of samples and a report: the
// row's commit, the sync of "data" that makes it durable, the files. Run on a
// tmpfs (argument 0) and on the disk of the system's temporary folder (1).
void BM_DeleteStudy(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir dir(
        (state.range(0) == 0 ? QString("/dev/shm") : QDir::tempPath()) + "/vxbench-XXXXXX");
    // Where /dev/shm does not exist, the folder cannot be made; the run is reported as skipped and
    // returns before the loop.
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    TLocalStudyStorage store(dir.filePath("root"));
    // QFile::open creates no folders, so the one for the reports is made here.
    QDir().mkpath(dir.filePath("root/reports"));
    std::vector<int16_t> minute(14 * 500 * 60, 100);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TStudyInfo info = newPatient(i++);
        // createStudy fills in info: the base file name and id used below are not set by
        // newPatient, and study is not touched after closeStudy.
        TStudy* study = store.createStudy(info);
        study->m_ecgFile->appendInterleaved(minute.data(), static_cast<int>(2 * minute.size()));
        store.saveStudy(study);
        store.closeStudy(study);
        QFile report(
            dir.filePath("root/reports/" + QString::fromStdString(info.baseFilename) + ".pdf"));
        report.open(QIODevice::WriteOnly);
        report.write(QByteArray(200000, 'p'));
        report.close();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.deleteStudy(info.id));
    }
}
BENCHMARK(BM_DeleteStudy)
    ->ArgName("onDisk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 10,000 documents, resting and stress alternating; stress ones carry a
// trend point every 10 s over 30 minutes for every trend.
struct TTenThousand
{
    QTemporaryDir dir;
    QString root;

    TTenThousand()
    {
        ensureApplication();
        root = dir.filePath("root");
        {
            // The documents below go straight into root, which nothing else here creates; the
            // store is closed again before they are written.
            TLocalStudyStorage store(root);
        }
        TStudy resting;
        resting.putProperty("studyType", "ECG");
        resting.putProperty("patient/lastName", "Muñoz");
        TStudy stress;
        stress.putProperty("studyType", "Stress test");
        stress.putProperty("patient/lastName", "García");
        TResultSet& r = *stress.m_results;
        for (int t = 0; t < 1800; t += 10) {
            r.m_BPMTrend->append(t, 70 + t * 0.05);
            r.m_METSTrend->append(t, 1 + t * 0.004);
            for (int lead = 0; lead < TResultSet::stLeadCount; ++lead) {
                r.m_STLevelTrend[lead]->append(t, -0.05 + t * 1e-5);
                r.m_STSlopeTrend[lead]->append(t, 0.3 - t * 1e-4);
            }
        }
        for (int i = 0; i < 10000; ++i) {
            TStudy& study = i % 2 ? stress : resting;
            study.m_id = 1 + i;
            std::string base = "study-" + std::to_string(i);
            study.putProperty("baseFilename", base.c_str());
            QByteArray json = QJsonDocument(studyToJson(study)).toJson(QJsonDocument::Compact);
            QFile f(root + "/" + QString::fromStdString(base) + ".vxstudy");
            f.open(QIODevice::WriteOnly);
            // A document is the VXSTUDY2 mark followed by qCompress output, which is a 4-byte
            // length and zlib data; -1 picks the default level.
            f.write("VXSTUDY2" + qCompress(json, -1));
        }
        // Index them once, so that listing does not depend on the rebuild having run.
        QFile::remove(root + "/data/studies.sqlite");
        TLocalStudyStorage store(root);
    }
};

TTenThousand& tenThousand()
{
    // Built on the first call, so a run filtered to other benchmarks does not pay for it; callers
    // fetch it before their timed loop.
    static TTenThousand data;
    return data;
}

void BM_RebuildTenThousand(benchmark::State& state)
{
    TTenThousand& data = tenThousand();
    for (auto _ : state) {
        // The store of the previous iteration is already closed here, so the database is not in
        // use when it goes.
        QFile::remove(data.root + "/data/studies.sqlite");
        TLocalStudyStorage store(data.root);
        benchmark::DoNotOptimize(store.wasRebuilt());
    }
    state.counters["perDocument"] = benchmark::Counter(
        10000.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RebuildTenThousand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ListTenThousand(benchmark::State& state)
{
    TTenThousand& data = tenThousand();
    TLocalStudyStorage store(data.root);
    for (auto _ : state) {
        auto list = store.listStudies();
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_ListTenThousand)->Unit(benchmark::kMillisecond);

} // namespace

// A normal start over an existing index: the index check reads every page,
// the sweep lists the root and the data folder.
void BM_StartWithTenThousand(benchmark::State& state)
{
    TTenThousand& data = tenThousand();
    // Opening and closing the store are both in the time; the index stays in place between
    // iterations.
    for (auto _ : state) {
        TLocalStudyStorage store(data.root);
        benchmark::DoNotOptimize(store.wasRebuilt());
    }
}
BENCHMARK(BM_StartWithTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();
