/*
 * Times the making of a TErgoReport from a synthetic study and its export to PDF. The study is
 * filled and reopened once before the loop; each iteration then builds a new report on it and
 * exports to the same path. A separate clock accumulates the time for the per-page counter, while
 * the page count and file size are those of the last export.
 */
#include "TErgoReport.h"
#include "TOpenedUrls.h"
#include "TReportEngine.h"
#include "TReportStudyKit.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// The paper benchmarks of this executable may have made the application already.
void ensureApplication()
{
    // Qt allows one application object per process, so an existing one is kept.
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_reports";
    static char* argv[] = { name, nullptr };
    static QGuiApplication app(argc, argv);
}

// A 30-minute treadmill test: ten three-minute stages, trends every second and
// ten printable events, the trend page kept, ECG pages 12 by 1.
void BM_StressReport30Minutes(benchmark::State& state)
{
    ensureApplication();
    TReportStudyKit kit("Stress test", "Pérez", "María", 1800);
    TProtocol& p = kit.protocol(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 180.0, 0.0, 0.0);
    // Stage 0 is the rest above, 1 to 7 are exercise and 8 and 9 recovery: ten times 180 s fills
    // the 1800 s of the study.
    for (int s = 1; s < 10; ++s)
        p.addTreadmillStage(s < 8 ? TStage::Exercise : TStage::Recovery, 180.0, 1.0 + s, 2.0 * s);
    for (int s = 0; s < 10; ++s) {
        kit.array("BPMPerStage")->set(s, 80 + 9 * s);
        kit.array("sysBPPerStage")->set(s, 120 + 6 * s);
        kit.array("diaBPPerStage")->set(s, 80);
        kit.array("STLevelPerStage(10)")->set(s, -0.01 * s);
    }
    for (int t = 0; t < 1800; ++t) {
        kit.trend("BPMTrend")->append(t, 80 + t / 20.0);
        kit.trend("METSTrend")->append(t, t / 180.0);
        kit.trend("STLevelTrend(10)")->append(t, -0.0001 * t);
        // True ten seconds before each stage ends, at 170, 350 and so on to 1790 s, which gives
        // ten pressure points. The DPTrend value is the product of the two formulas above: at 170
        // s, 88.5 times 125.67, about 11,120.
        if (t % 180 == 170) {
            kit.trend("sysBPTrend")->append(t, 120 + t / 30.0);
            kit.trend("diaBPTrend")->append(t, 80);
            kit.trend("DPTrend")->append(t, (80 + t / 20.0) * (120 + t / 30.0));
        }
    }
    for (int e = 0; e < 10; ++e)
        kit.addEvent(175.0 + 180.0 * e, "Fin de etapa");
    // The report reads kit.study after this call, so all the filling comes first.
    kit.reopen();
    TOpenedUrls noViewer;
    const QString pdf = kit.dir.filePath("stress.pdf");
    int pages = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        // This clock covers construction and export but not the report's destruction, which the
        // benchmark's own time includes.
        const auto start = std::chrono::steady_clock::now();
        TErgoReport report(kit.study);
        report.exportPdf(pdf);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pages = report.engine().totalPages();
    }
    state.counters["pages"] = pages;
    // The seconds are summed over all iterations, hence the division by both counts: 6 s for 3
    // exports of 40 pages is 50 ms. No pages gives 0 instead of a division by zero.
    state.counters["ms_per_page"]
        = pages > 0 ? 1000.0 * seconds / (pages * static_cast<double>(state.iterations())) : 0.0;
    state.counters["pdf_kB"] = QFileInfo(pdf).size() / 1024.0;
}
BENCHMARK(BM_StressReport30Minutes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
