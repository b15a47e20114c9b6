#include "OpenStudyDialog.h"
#include "TLocalStudyStorage.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The study count is the benchmarks' argument: BM_OpenBrowser/100000 opens the
// browser over 100,000 resting ECGs.

namespace {

// One store of that many resting ECGs. The browser reads only the index, so
// the rows go in through the store's own index writes, in one transaction:
// a clinic's index without the minutes its studies' files would take.
struct TStore
{
    QTemporaryDir dir;
    std::unique_ptr<TLocalStudyStorage> store;
    int count = 0;

    explicit TStore(int studies)
        : count(studies)
    {
        store = std::make_unique<TLocalStudyStorage>(dir.filePath("root"));
        const char* const surnames[]
            = { "Garcia", "Lopez", "Martinez", "Rodriguez", "Fernandez", "Gomez", "Diaz", "Perez" };
        QSqlDatabase db = QSqlDatabase::database();
        db.transaction();
        for (int i = 0; i < studies; ++i) {
            TStudyInfo info;
            // Scattered like the store's random ids, so that the index lists
            // the studies in no order of their dates.
            info.id = 1 + static_cast<int>((static_cast<int64_t>(i) * 7919 + 13) % 1000003);
            info.lastName = std::string(surnames[i % 8]) + " " + std::to_string(i);
            info.firstName = "Ana";
            info.studyType = "ECG";
            info.studyDateTime = "202612" + std::to_string(10 + i % 18) + "101500";
            info.baseFilename = info.lastName + "-" + info.firstName + "-" + info.studyDateTime;
            info.status = i % 3 == 0 ? "report" : "";
            store->writeIndex(info, true);
        }
        db.commit();
    }
};

// The store of the last count asked for; one index exists at a time, as the
// store is the application's default connection.
std::unique_ptr<TStore>& current()
{
    static std::unique_ptr<TStore> store;
    return store;
}

void useStudies(int count)
{
    std::unique_ptr<TStore>& store = current();
    if (store && store->count == count)
        return;
    studyStorage = nullptr;
    store.reset();
    store = std::make_unique<TStore>(count);
    studyStorage = store->store.get();
}

// The store's share of the opening: reading the index.
void BM_ListStudies(benchmark::State& state)
{
    useStudies(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(studyStorage->listStudies());
}
BENCHMARK(BM_ListStudies)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// From construction to the first painted list, as the user waits for it.
void BM_OpenBrowser(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    useStudies(count);
    for (auto _ : state) {
        auto dialog = std::make_unique<OpenStudyDialog>(nullptr);
        dialog->show();
        auto* tree = dialog->findChild<QTreeWidget*>("treeStudies");
        while (tree->topLevelItemCount() == 0)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (tree->topLevelItemCount() != count)
            state.SkipWithError("not every study listed");
        // Closing is not what the user waits for.
        dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenBrowser)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One filter change over the full list, painted: two words, then back to one.
void BM_FindByName(benchmark::State& state)
{
    useStudies(static_cast<int>(state.range(0)));
    OpenStudyDialog dialog(nullptr);
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>("treeStudies");
    while (tree->topLevelItemCount() == 0)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto* filter = dialog.findChild<QLineEdit*>("txtFilter");
    bool two = false;
    for (auto _ : state) {
        two = !two;
        filter->setText(two ? "lopez 99" : "mart");
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FindByName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The application object lives in main: made and destroyed around the run,
// with the store and its database connection gone before it.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    QApplication app(qtArgc, qtArgv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    studyStorage = nullptr;
    current().reset();
    return 0;
}
