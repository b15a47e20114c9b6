/*
 * Prints a report through a replaceable function, or on the system's default printer when none is
 * set.
 */
#include "TReportPrinter.h"

#include "TReportEngine.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QMutex g_mutex;
TReportPrintFunction g_print;

bool systemPrint(TReportEngine& engine)
{
    if (QPrinterInfo::defaultPrinterName().isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid())
        return false;
    return engine.printPreview(&printer);
}

} // namespace

void setReportPrinter(TReportPrintFunction print)
{
    QMutexLocker lock(&g_mutex);
    g_print = std::move(print);
}

bool printOnDefaultPrinter(TReportEngine& engine)
{
    // Copied under the lock but called after its release, so a long print neither blocks
    // setReportPrinter nor deadlocks if the function calls it.
    TReportPrintFunction print;
    {
        QMutexLocker lock(&g_mutex);
        print = g_print;
    }
    return print ? print(engine) : systemPrint(engine);
}

void registerReportResources()
{
    Q_INIT_RESOURCE(reports);
}
