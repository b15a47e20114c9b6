#pragma once

// The report engine needs a GUI application (fonts, PDF output) on the
// offscreen platform, and answers for the values a template asks for.
#include "TReportEngine.h"

#include <QApplication>
#include <QVariant>

#include <cstdlib>

namespace fuzz {

inline void guiApplication()
{
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "velmarix-fuzz";
        static char* argv[] = { name, nullptr };
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Every value is a number that changes with the record, so formats,
// aggregates and highlighting all have something to work on.
inline void answerValues(TReportEngine& engine)
{
    QObject::connect(
        &engine, &TReportEngine::setValue, [](int& recNo, QString& name, QVariant& value, int) {
            value = name.isEmpty() ? QString() : QString::number(12.5 * (recNo + 1) - name.size());
        });
}

} // namespace fuzz
