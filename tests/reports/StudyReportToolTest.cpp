/*
 * Runs the built study-report program as a child process and judges it from outside: by its exit
 * code, its two output streams, the PDF it writes and the files it leaves behind. A test first
 * stores a study through TReportStudyKit, then passes the store's root and the study's id on the
 * command line, so saveStudy() has to come before the run. snapshot() compares the store before
 * and after a run. A build without the tool skips these tests instead of failing them.
 */
#include "TPdfTools.h"
#include "TReportStudyKit.h"
#include "TTmpfs.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct TToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

TToolRun studyReport(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(BUILD_ROOT "/tools/study-report/study-report"), args);
    // Blocks for at most 120 s. Both streams are read afterwards, from what QProcess has buffered.
    p.waitForFinished(120000);
    // A crashed child has no exit code of its own, so it counts as -1, which a test for 0 or for 1
    // rejects.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

// Every file under the root with a hash of its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // Keyed by path, so comparing two maps shows an added, removed or renamed file as well as
    // changed bytes. An empty directory leaves no entry.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        files.insert(it.filePath(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5));
    }
    return files;
}

} // namespace

TEST(StudyReportTool, ReportsOneStoredStudyOfEachKindReadOnly)
{
    if (!QFile::exists(BUILD_ROOT "/tools/study-report/study-report"))
        GTEST_SKIP() << "study-report is not built";
    struct Case
    {
        const char* type;
        QStringList flags;
        // The number the last output line must give; without its trends the stress test goes from
        // 2 pages to 1.
        int pages;
    };
    const Case cases[] = {
        { "ECG", { "--layout", "1", "--start", "3" }, 1 },
        { "ECG", { "--model", "traces" }, 1 },
        { "Stress test", {}, 2 },
        { "Stress test", { "--no-trends" }, 1 },
        { "Tilt test", {}, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.flags.join(' ').toStdString());
        TReportStudyKit kit(c.type);
        TProtocol& p = kit.protocol(TProtocol::Treadmill);
        p.addTreadmillStage(TStage::Rest, 60.0, 0.0, 0.0);
        p.addTreadmillStage(TStage::Exercise, 60.0, 2.7, 10.0);
        if (std::string(c.type) == "Tilt test")
            kit.addEvent(12.0, "Síncope");
        const int id = kit.study->m_id;
        kit.store->saveStudy(kit.study);
        const QString root = kit.dir.filePath("root");
        // Taken after saveStudy(), so the store's own writes are already in it and a difference
        // can only come from the run. The PDF goes beside root, not under it, and so is no change
        // to the store.
        const auto before = snapshot(root);
        const QString pdf = kit.dir.filePath("out.pdf");
        const TToolRun run = studyReport(
            QStringList { "--root", root, "--id", QString::number(id), "--out", pdf } + c.flags);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // trimmed() drops the final newline, without which the last piece of the split would be
        // empty.
        EXPECT_EQ(run.out.trimmed().split('\n').last(), QStringLiteral("pages: %1").arg(c.pages));
        EXPECT_EQ(snapshot(root), before);
    }
}

// The pages' own labels are Spanish, and so are the texts the program puts
// on them: the tool loads the program's catalogue as the program does.
TEST(StudyReportTool, WritesTheProgramsSpanishTexts)
{
    if (!QFile::exists(BUILD_ROOT "/tools/study-report/study-report"))
        GTEST_SKIP() << "study-report is not built";
    TReportStudyKit kit("Stress test");
    TProtocol& p = kit.protocol(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 60.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 60.0, 2.7, 10.0);
    p.addTreadmillStage(TStage::Recovery, 60.0, 0.0, 0.0);
    kit.store->saveStudy(kit.study);
    const QString pdf = kit.dir.filePath("out.pdf");
    const TToolRun run = studyReport({ "--root", kit.dir.filePath("root"), "--id",
        QString::number(kit.study->m_id), "--out", pdf });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = pdfText(pdf);
    for (const char* spanish : { "Velocidad/pendiente", "Reposo", "Ejercicio", "Recuperación" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(spanish))) << spanish;
    // Checked in both directions, since a page can hold a Spanish label and still carry an
    // untranslated value next to it. contains() also matches inside longer words.
    for (const char* english : { "Speed/incline", "Rest", "Exercise", "Recovery" })
        EXPECT_FALSE(text.contains(english)) << english;
}

TEST(StudyReportTool, FailsWithTheSystemsMessage)
{
    if (!QFile::exists(BUILD_ROOT "/tools/study-report/study-report"))
        GTEST_SKIP() << "study-report is not built";
    TReportStudyKit kit("ECG");
    kit.store->saveStudy(kit.study);
    const QString root = kit.dir.filePath("root");
    const QString id = QString::number(kit.study->m_id);
    const QString pdf = kit.dir.filePath("out.pdf");
    struct Case
    {
        QStringList args;
        const char* message;
    };
    // Each case spoils one argument of a call that is otherwise valid: the root, the id or the
    // layout.
    const Case cases[] = {
        { { "--root", kit.dir.filePath("nothing"), "--id", id, "--out", pdf }, "no study store" },
        { { "--root", root, "--id", "12345", "--out", pdf }, "no study 12345" },
        { { "--root", root, "--id", id, "--out", pdf, "--layout", "5" },
            "Cannot load report resource file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const TToolRun run = studyReport(c.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // Asking for a store that does not exist must not create it, and no failed run may leave a
    // PDF.
    EXPECT_FALSE(QFileInfo::exists(kit.dir.filePath("nothing")));
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// A PDF the disk could not take: a non-zero exit with the system's reason, the
// older file at that path byte for byte, and no page count.
TEST(StudyReportTool, AFullDiskFailsWithTheReasonAndKeepsTheOlderPdf)
{
    if (!QFile::exists(BUILD_ROOT "/tools/study-report/study-report"))
        GTEST_SKIP() << "study-report is not built";
    TTmpfs disk;
    if (!disk.isMounted())
        GTEST_SKIP() << disk.reason();
    TReportStudyKit kit("ECG");
    kit.store->saveStudy(kit.study);
    const QStringList args { "--root", kit.dir.filePath("root"), "--id",
        QString::number(kit.study->m_id), "--out", disk.filePath("report.pdf") };
    // This run has room and writes the PDF that the later, failing runs must leave alone.
    ASSERT_EQ(studyReport(args).exitCode, 0);
    QFile older(disk.filePath("report.pdf"));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    const QByteArray bytes = older.readAll();
    older.close();
    for (long left : { 0L, 4096L, 16384L }) {
        SCOPED_TRACE(left);
        ASSERT_TRUE(disk.fill(left));
        const TToolRun run = studyReport(args);
        // Frees the space before the checks; report.pdf has to survive this call too, as it is
        // read again below.
        disk.empty();
        EXPECT_EQ(run.exitCode, 1);
        const QString reason = "study-report: cannot write " + disk.filePath("report.pdf") + ": "
            + QString::fromLocal8Bit(std::strerror(ENOSPC));
        // The list's contains() wants a whole line equal to the reason, not just a line with the
        // reason in it.
        EXPECT_TRUE(run.err.split('\n').contains(reason)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("pages:")) << run.out.toStdString();
        ASSERT_TRUE(older.open(QIODevice::ReadOnly));
        EXPECT_EQ(older.readAll(), bytes);
        older.close();
        // Hidden files are listed too, so a partly written temporary file left next to the PDF
        // would show up here.
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).join(" ").toStdString(),
            "report.pdf");
    }
}
