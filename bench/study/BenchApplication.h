#pragma once

#include <QCoreApplication>

// Qt Sql loads its driver as a plugin; the store's benchmarks give it an
// application object, one for the run.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_study";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app
        = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}
