#pragma once

#include "TReportEngine.h"
#include "TReportPrinter.h"

#include <QProcess>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

// Every page sent to the default printer, as a PDF and rendered to text on
// the printing thread; `gate` holds jobs back while a test needs them to
// overlap or to be still running.
struct TRecordingPrinter
{
    QTemporaryDir dir;
    std::mutex mutex;
    QStringList pages; // pdftotext of each page, in finishing order
    QStringList pdfs; // the files, in the same order
    std::atomic<bool> result { true };
    std::atomic<bool> gated { false };
    std::atomic<int> started { 0 }; // jobs that have reached the printer
    QSemaphore gate;

    TRecordingPrinter()
    {
        setReportPrinter([this](TReportEngine& engine) {
            ++started;
            if (gated)
                gate.acquire();
            static std::atomic<int> files { 0 };
            const QString pdf = dir.filePath(QStringLiteral("page%1.pdf").arg(++files));
            if (!engine.printToPdf(pdf, false))
                return false;
            QProcess p;
            p.start("pdftotext", { "-layout", pdf, "-" });
            p.waitForFinished(60000);
            const std::lock_guard<std::mutex> lock(mutex);
            pages << QString::fromUtf8(p.readAllStandardOutput());
            pdfs << pdf;
            return result.load();
        });
    }
    ~TRecordingPrinter() { setReportPrinter({}); }
    TRecordingPrinter(const TRecordingPrinter&) = delete;
    TRecordingPrinter& operator=(const TRecordingPrinter&) = delete;

    int count()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return pages.size();
    }
    QString page(int i)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return i < pages.size() ? pages.at(i) : QString();
    }
    QString pdf(int i)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return i < pdfs.size() ? pdfs.at(i) : QString();
    }
};
