// Writes the full report of one stored study to a PDF, without a viewer.
//
//   study-report --root DATAROOT --id STUDYID --out OUT.pdf [--model default|traces]
//                [--layout 0|1|2] [--start SECONDS] [--no-trends] [--settings DIR]
//
// The data root is only read. Settings come from DIR, or a temporary folder.
// The program's catalogues are read from beside the tool, where the build
// puts copies of them.
// Prints "pages: N" last; errors go to stderr with a non-zero exit.

#include "TCatalogues.h"
#include "TErgoReport.h"
#include "TLocalStudyStorage.h"
#include "TOpenedUrls.h"
#include "TProtocol.h"
#include "TReportEngine.h"
#include "TReportFont.h"
#include "TStudy.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <exception>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Script.so\nleak:libcupsprintersupport.so\n";
}

namespace {

QScreen* volatile g_screen = nullptr;

int fail(const QString& message)
{
    std::fprintf(stderr, "study-report: %s\n", qPrintable(message));
    return 1;
}

int pageCount(const QString& pdf)
{
    QProcess p;
    p.start("pdfinfo", { pdf });
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_screen = QGuiApplication::primaryScreen();
    QApplication::setOrganizationName("Velmarix");
    QApplication::setApplicationName("study-report");
    // The pages are Spanish: the program's texts on them too.
    const auto catalogues = TCatalogues::install(QCoreApplication::applicationDirPath());
    TReportFont::load();

    QString root, out, settingsDir;
    int id = 0;
    TReportOptions options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == "--no-trends") {
            options.printTrendGraphics = false;
        } else if (!hasValue) {
            ok = false;
        } else if (a == "--root") {
            root = args.at(++i);
        } else if (a == "--id") {
            id = args.at(++i).toInt(&ok);
        } else if (a == "--out") {
            out = args.at(++i);
        } else if (a == "--settings") {
            settingsDir = args.at(++i);
        } else if (a == "--layout") {
            options.layout = args.at(++i).toInt(&ok);
        } else if (a == "--start") {
            options.startTime = args.at(++i).toDouble(&ok);
        } else if (a == "--model") {
            const QString model = args.at(++i);
            ok = model == "default" || model == "traces";
            options.model = model == "traces" ? 1 : 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                "usage: study-report --root DATAROOT --id STUDYID --out OUT.pdf "
                "[--model default|traces] [--layout 0|1|2] [--start SECONDS] [--no-trends] "
                "[--settings DIR]\n");
            return 2;
        }
    }
    if (root.isEmpty() || out.isEmpty() || id == 0)
        return fail("--root, --id and --out are required");

    QTemporaryDir temporary;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
        settingsDir.isEmpty() ? temporary.path() : settingsDir);

    // The store creates what it misses: refuse a root that is not one already.
    if (!QFileInfo::exists(root + "/data/studies.sqlite"))
        return fail(QStringLiteral("no study store at %1").arg(root));
    TOpenedUrls noViewer;
    try {
        TLocalStudyStorage store(root);
        TStudy* study = store.openStudy(id);
        if (!study)
            return fail(QStringLiteral("no study %1 in %2").arg(id).arg(root));
        TProtocol planned;
        const bool hasPlan
            = study->m_protocol && store.getProtocol(study->m_protocol->m_name.c_str(), planned);
        bool written = false;
        QString why;
        {
            TErgoReport report(study);
            report.setProtocol(hasPlan ? &planned : nullptr);
            report.setOptions(options);
            written = report.exportPdf(out);
            why = report.engine().outputError();
        }
        store.closeStudy(study);
        if (!written)
            return fail(QStringLiteral("cannot write %1: %2").arg(out, why));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    std::printf("pages: %d\n", pageCount(out));
    return 0;
}
