/*
 * Times a report engine that turns XML templates into PDF files, with no data source but the
 * lambdas connected to its signals. Small helpers nest labels in bands and bands in pages. While
 * printToPdf runs, the engine asks for field values through setValue and hands over a painter
 * through drawing. The page total arrives through progress and stays in a local that the counters
 * read afterwards. The first two benchmarks reuse one loaded engine for all their iterations; the
 * last builds one per iteration.
 */
#include "TReportEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// Painting text needs a GUI application; benchmark_main provides only main().
void ensureApplication()
{
    // The static initialiser runs on the first call alone, so every benchmark can call this and
    // still share the one application object Qt allows.
    static QGuiApplication* app = [] {
        // Qt picks its platform plugin while the application is constructed, so the variable has
        // to be set before that.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps a reference to argc and uses argv for its whole life, so these
        // must outlive the lambda.
        static int argc = 1;
        static char name[] = "bench_reportengine";
        static char* argv[] = { name, nullptr };
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

QString label(const QString& value, int left, int width)
{
    // The value is escaped because it lands in an XML attribute: "<Sum([price])>" would otherwise
    // break the template. It is also substituted last, so a "%1" inside it is not taken for a
    // placeholder.
    return QStringLiteral("<TContainerField type=\"label\" left=\"%1\" top=\"0\" width=\"%2\" "
                          "height=\"30\" fontSize=\"8\" fontColor=\"rgba(0,0,0,255)\" "
                          "value=\"%3\"/>")
        .arg(left)
        .arg(width)
        .arg(value.toHtmlEscaped());
}

QString reportPage(const QString& bands)
{
    // Bands go in as raw markup, so they must already be well-formed. The margins leave 840 - 2 *
    // 40 = 760 units of width for the fields.
    return QStringLiteral("<Report pageWidth=\"840\" pageHeight=\"1188\" marginsLeft=\"40\" "
                          "marginsRight=\"40\" marginsTop=\"40\" marginsBottom=\"40\" "
                          "orientation=\"0\">%1</Report>")
        .arg(bands);
}

QString recordBand()
{
    QString fields;
    // Eight labels of 95 fill the 760 units between the margins exactly; the last starts at 665.
    for (int k = 0; k < 8; ++k)
        fields += label(QStringLiteral("[f%1]").arg(k), k * 95, 95);
    return QStringLiteral("<ReportBand type=\"MasterData\" height=\"30\">%1</ReportBand>")
        .arg(fields);
}

// 12 leads of 10 s at 500 samples/s, as a report draws a resting ECG.
void drawLeads(QPainter& painter, const QRect& bounds)
{
    const int samples = 5000;
    const double rowHeight = bounds.height() / 12.0;
    // Sized once and overwritten for each lead, which keeps allocation out of the per-lead work.
    QPolygonF trace(samples);
    for (int lead = 0; lead < 12; ++lead) {
        const double base = bounds.top() + (lead + 0.5) * rowHeight;
        for (int i = 0; i < samples; ++i) {
            const double t = i / 500.0;
            const double beat = std::fmod(t, 0.8);
            // A narrow peak of height 1 at 0.3 s into each 0.8 s beat, over a slow wave of
            // amplitude 0.1. At most about 1.1 * 0.4 = 0.44 of a row, the trace stays within its
            // own half row.
            const double v
                = std::exp(-std::pow((beat - 0.3) / 0.012, 2)) - 0.1 * std::sin(6.28 * t);
            trace[i] = QPointF(
                bounds.left() + bounds.width() * double(i) / samples, base - v * rowHeight * 0.4);
        }
        painter.drawPolyline(trace);
    }
}

} // namespace

// Three report pages of 100 records of 8 labels each, one drawing slot with 12 leads.
static void BM_RenderThreeReportPages(benchmark::State& state)
{
    ensureApplication();
    const QString slot = "<ReportBand type=\"ReportTitle\" height=\"600\"><TContainerField "
                         "type=\"labelImage\" left=\"0\" top=\"0\" width=\"760\" height=\"580\" "
                         "value=\"[ecg]\"/></ReportBand>";
    const QString xml = "<Reports>" + reportPage(slot + recordBand()) + reportPage(recordBand())
        + reportPage(recordBand()) + "</Reports>";
    QTemporaryDir dir;
    const QString pdf = dir.filePath("bench.pdf");
    TReportEngine engine;
    engine.loadTemplateText(xml);
    engine.recordCount = { 100, 100, 100 };
    // The answer is written through the reference: field f3 of record 17 becomes "f3-17", so texts
    // differ between fields and records.
    QObject::connect(
        &engine, &TReportEngine::setValue, [](int& recNo, QString& name, QVariant& value, int) {
            value = QStringLiteral("%1-%2").arg(name).arg(recNo);
        });
    QObject::connect(&engine, &TReportEngine::drawing,
        [](int&, QString&, QPainter& painter, QRect& bounds, int) { drawLeads(painter, bounds); });
    int pages = 0;
    QObject::connect(&engine, &TReportEngine::progress, [&](int, int total) { pages = total; });
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (!engine.printToPdf(pdf, false))
            state.SkipWithError("rendering failed");
    }
    // Covers all iterations, hence the division by both iterations and pages: 2000 ms over 10 runs
    // of 20 pages gives 10 ms per page.
    const double elapsedMs = timer.nsecsElapsed() / 1e6;
    state.counters["physical_pages"] = pages;
    state.counters["ms_per_page"]
        = pages > 0 ? elapsedMs / double(state.iterations()) / pages : 0.0;
    state.counters["pdf_kB"] = QFileInfo(pdf).size() / 1024.0;
}
BENCHMARK(BM_RenderThreeReportPages)->Unit(benchmark::kMillisecond);

// 300 records on three report pages, each record with two script tags, a
// scripted print condition and a highlighting condition: the cost of scripts.
// Argument 0 draws the same field with plain references instead.
static void BM_RenderScriptTagsOnEveryRecord(benchmark::State& state)
{
    ensureApplication();
    // The scripted field is written as raw XML, so its script tags carry their own escapes. Both
    // variants take the same place, right of the four labels that end at 380.
    const QString scripted = state.range(0) != 0
        ? QStringLiteral("<TContainerField type=\"label\" left=\"400\" top=\"0\" width=\"300\" "
                         "height=\"30\" fontSize=\"8\" fontColor=\"rgba(0,0,0,255)\" "
                         "printing=\"[f1] != ''\" highlighting=\"[f2] &gt; 50;bold=?1:0\" "
                         "value=\"&lt;[f2] * 2&gt; &lt;[f3] + 1&gt;\"/>")
        : label(QStringLiteral("[f2] [f3]"), 400, 300);
    QString fields;
    for (int k = 0; k < 4; ++k)
        fields += label(QStringLiteral("[f%1]").arg(k), k * 95, 95);
    const QString records
        = QStringLiteral("<ReportBand type=\"MasterData\" height=\"30\">%1</ReportBand>")
              .arg(fields + scripted);
    const QString xml = "<Reports>" + reportPage(records) + reportPage(records)
        + reportPage(records) + "</Reports>";
    QTemporaryDir dir;
    const QString pdf = dir.filePath("scripts.pdf");
    TReportEngine engine;
    engine.loadTemplateText(xml);
    engine.recordCount = { 100, 100, 100 };
    // Numeric text lets the scripts calculate: a recNo of 60 gives "120 61" and meets the bold
    // condition, which 49 of every 100 values do.
    QObject::connect(&engine, &TReportEngine::setValue,
        [](int& recNo, QString&, QVariant& value, int) { value = QString::number(recNo % 100); });
    int pages = 0;
    QObject::connect(&engine, &TReportEngine::progress, [&](int, int total) { pages = total; });
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (!engine.printToPdf(pdf, false))
            state.SkipWithError("rendering failed");
    }
    const double elapsedMs = timer.nsecsElapsed() / 1e6;
    state.counters["physical_pages"] = pages;
    state.counters["ms_per_page"]
        = pages > 0 ? elapsedMs / double(state.iterations()) / pages : 0.0;
}
BENCHMARK(BM_RenderScriptTagsOnEveryRecord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Sum, Count and Avg over 5,000 collected records.
static void BM_SumOver5000Records(benchmark::State& state)
{
    ensureApplication();
    const QString bands = "<ReportBand type=\"MasterData\" height=\"30\">" + label("[name]", 0, 300)
        + label("[price]", 300, 300)
        + "</ReportBand><ReportBand type=\"MasterFooter\" height=\"30\">"
        + label("<Sum([price])> <Count([price])> <Avg([price])>", 0, 700) + "</ReportBand>";
    QTemporaryDir dir;
    const QString pdf = dir.filePath("sum.pdf");
    for (auto _ : state) {
        // Being inside the loop, template loading is part of the measured time here.
        TReportEngine engine; // a fresh aggregate list each time
        engine.loadTemplateText("<Reports>" + reportPage(bands) + "</Reports>");
        engine.recordCount = { 5000 };
        QObject::connect(
            &engine, &TReportEngine::setValue, [](int& recNo, QString& name, QVariant& value, int) {
                // Prices run through 0 to 99 fifty times, so the footer's expected figures are sum
                // 247500, count 5000 and average 49.5.
                value = name == "price" ? QString::number(recNo % 100) : QStringLiteral("item");
            });
        int pages = 0;
        QObject::connect(&engine, &TReportEngine::progress, [&](int, int total) { pages = total; });
        if (!engine.printToPdf(pdf, false))
            state.SkipWithError("rendering failed");
        state.counters["physical_pages"] = pages;
    }
}
BENCHMARK(BM_SumOver5000Records)->Unit(benchmark::kMillisecond);
