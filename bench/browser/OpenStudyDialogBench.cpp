#include "OpenStudyDialog.h"
#include "TLocalStudyStorage.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

const int kStudies = 10000;

QApplication& application()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_browser";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    return app;
}

// One store of 10,000 resting ECGs, built once for every benchmark.
struct TTenThousandStudies
{
    QTemporaryDir dir;
    std::unique_ptr<TLocalStudyStorage> store;

    TTenThousandStudies()
    {
        application();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        store = std::make_unique<TLocalStudyStorage>(dir.filePath("root"));
        studyStorage = store.get();
        const char* const surnames[]
            = { "Garcia", "Lopez", "Martinez", "Rodriguez", "Fernandez", "Gomez", "Diaz", "Perez" };
        for (int i = 0; i < kStudies; ++i) {
            TStudyInfo info;
            info.lastName = std::string(surnames[i % 8]) + " " + std::to_string(i);
            info.firstName = "Ana";
            info.studyType = "ECG";
            info.studyDateTime = "202612" + std::to_string(10 + i % 18) + "101500";
            info.sampleFormat = "short";
            info.samplingRate = 500;
            info.channelCount = 1;
            info.channelNames = "II";
            info.resolution = 16;
            info.gain = 300;
            store->closeStudy(store->createStudy(info));
        }
    }
};

TTenThousandStudies& studies()
{
    static TTenThousandStudies instance;
    return instance;
}

// The store's share of the opening: reading the index.
void BM_ListStudies(benchmark::State& state)
{
    studies();
    for (auto _ : state)
        benchmark::DoNotOptimize(studyStorage->listStudies());
}
BENCHMARK(BM_ListStudies)->Unit(benchmark::kMillisecond)->UseRealTime();

// From construction to the first painted list, as the user waits for it.
void BM_OpenBrowser(benchmark::State& state)
{
    studies();
    for (auto _ : state) {
        OpenStudyDialog dialog(nullptr);
        dialog.show();
        auto* tree = dialog.findChild<QTreeWidget*>("treeStudies");
        while (tree->topLevelItemCount() == 0)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (tree->topLevelItemCount() != kStudies)
            state.SkipWithError("not every study listed");
        dialog.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenBrowser)->Unit(benchmark::kMillisecond)->UseRealTime();

// One filter change over the full list: two words, then back to one.
void BM_FindByName(benchmark::State& state)
{
    studies();
    OpenStudyDialog dialog(nullptr);
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>("treeStudies");
    while (tree->topLevelItemCount() == 0)
        QCoreApplication::processEvents();
    auto* filter = dialog.findChild<QLineEdit*>("txtFilter");
    bool two = false;
    for (auto _ : state) {
        two = !two;
        filter->setText(two ? "lopez 99" : "mart");
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
