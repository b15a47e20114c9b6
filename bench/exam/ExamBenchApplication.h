#pragma once

#include "TProcessMemory.h"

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
    // As the program starts: its heap advised before Qt allocates, unless
    // VX_BENCH_HEAP_ADVICE=0 asks for glibc's own set-up, to weigh the two.
    static const bool advised
        = qgetenv("VX_BENCH_HEAP_ADVICE") != "0" && TProcessMemory::adviseHugePages() > 0;
    (void)advised;
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setOrganizationName("VelmarixBench");
    QApplication::setApplicationName("ECGBench");
    return *app;
}
