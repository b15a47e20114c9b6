#pragma once

#include <QApplication>

// One application object for every benchmark of the run, offscreen unless
// the caller chose a platform. Never destroyed: at exit its clean-up would
// reach Qt Sql's connection list, which the store's benchmarks create later
// and so is gone first.
inline QApplication& examBenchApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_exam";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setOrganizationName("VelmarixBench");
    QApplication::setApplicationName("ECGBench");
    return *app;
}
