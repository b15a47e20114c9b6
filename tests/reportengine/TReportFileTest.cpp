/*
 * Checks that a report goes into a hidden temporary beside its target and takes the target's name
 * only on commit, so a failed, dropped or killed writer leaves the old file whole. Each test
 * constructs a TReportFile, opens it, writes to the device it returns and commits; the static copy
 * is held to the same rule. Failures come from a hook shared by the whole class, which is told the
 * target path and the offset and returns an errno value, or 0 to let the step go on. Folder
 * listings then show whether a temporary stayed behind.
 */
#include "TReportFile.h"

#include "TUmask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives "(absent)" for a file that cannot be opened, so that a missing file and an empty one
// compare differently.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
}

// A failed ASSERT here returns from this helper only, and the calling test goes on. The QFile
// closes on return, so the bytes are on hand for whatever opens the path next.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// QDir::Hidden is needed because the temporaries start with a dot. The default order is by name,
// which the comparisons with two names rely on.
QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// 200 KB in the 1000-byte writes a PDF writer makes, more or less.
bool writeReport(QIODevice& device, char fill)
{
    const QByteArray chunk(1000, fill);
    bool ok = true;
    // The write stands before "&& ok", so all 200 writes are attempted even after one has failed,
    // as with a PDF writer that ignores errors.
    for (int i = 0; i < 200; ++i)
        ok = device.write(chunk) == chunk.size() && ok;
    return ok;
}

// The hook is static, so the destructor clears it even when an ASSERT leaves the test early;
// otherwise the next test would inherit the fault. Declare the guard after the locals its lambda
// captures by reference, so that it goes before they do.
struct TFaultGuard
{
    explicit TFaultGuard(TReportFile::WriteFault fault) { TReportFile::setWriteFault(fault); }
    ~TFaultGuard() { TReportFile::setWriteFault({}); }
};

// The hidden temporaries beside a target, which the study store's start-up
// sweep knows by this name.
QStringList temporaries(const QString& folder)
{
    return everything(folder).filter(QRegularExpression("^\\.vxreport-[0-9a-f]{8}$"));
}

int modeOf(const QString& path)
{
    struct stat st;
    // The mask drops the file type bits: a regular file's 0100644 becomes 0644. A failed stat
    // gives -1, which equals no mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

TEST(TReportFile, AFailureAnywhereKeepsTheOldFileAndLeavesNoTemporary)
{
    struct Case
    {
        const char* name;
        qint64 failAt; // the offset of the failing write, or CloseOffset
        int error;
    };
    // The offsets must be multiples of 1000 to meet a write exactly: 199000 is where the 200th and
    // last chunk starts, after 199 full ones.
    const Case cases[] = {
        { "first write", 0, ENOSPC },
        { "a write in the middle", 100000, ENOSPC },
        { "the last write", 199000, EIO },
        { "the close", TReportFile::CloseOffset, EIO },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath("report.pdf");
        writeFile(target, "old report");
        TFaultGuard guard([&](const QString& path, qint64 offset, qint64) {
            return path == target && offset == c.failAt ? c.error : 0;
        });
        TReportFile file(target);
        QIODevice* device = file.open();
        ASSERT_NE(device, nullptr);
        // The result is ignored because in the close case every write succeeds; commit has to
        // report the failure in all four cases.
        writeReport(*device, 'n');
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), QString::fromLocal8Bit(std::strerror(c.error)));
        EXPECT_EQ(bytesOf(target), "old report");
        // The writer is still alive here, so it is commit, not the destructor, that must have
        // removed the temporary.
        EXPECT_EQ(everything(dir.path()), QStringList { "report.pdf" });
    }
    SCOPED_TRACE("no failure");
    QTemporaryDir dir;
    const QString target = dir.filePath("report.pdf");
    writeFile(target, "old report");
    TReportFile file(target);
    QIODevice* device = file.open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(writeReport(*device, 'n'));
    EXPECT_EQ(bytesOf(target), "old report") << "untouched until committed";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(bytesOf(target), QByteArray(200000, 'n'));
    EXPECT_EQ(everything(dir.path()), QStringList { "report.pdf" });
}

TEST(TReportFile, AFileNeverCommittedLeavesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("report.pdf");
    {
        TReportFile file(target);
        QIODevice* device = file.open();
        ASSERT_NE(device, nullptr);
        writeReport(*device, 'n');
    }
    EXPECT_TRUE(everything(dir.path()).isEmpty());
    // The parent folder does not exist, so open gives null with an error text, and a commit after
    // that failed open must also return false.
    TReportFile nowhere(dir.filePath("missing/report.pdf"));
    EXPECT_EQ(nowhere.open(), nullptr);
    EXPECT_FALSE(nowhere.errorString().isEmpty());
    EXPECT_FALSE(nowhere.commit());
}

TEST(TReportFile, NamesThatFillTheFileNameLimitAreWrittenAndCopied)
{
    // 247 bytes of base name, the most the study store gives, plus ".pdf".
    const QString ascii = QString(247, QChar('a'));
    // 123 letters of two bytes and one "b" make 247 bytes, as long as the ASCII name in bytes but
    // only 124 characters. A limit counted in characters would pass one and break the other.
    const QString accented = QString(123, QChar(0x00F1)) + "b"; // ñ: two bytes each
    for (const QString& base : { ascii, accented }) {
        SCOPED_TRACE(base.toUtf8().size());
        // With ".pdf" the name takes 251 of the 255 bytes that common file systems allow, so a
        // temporary named by adding a longer suffix to the target would not fit.
        ASSERT_EQ(QFile::encodeName(base + ".pdf").size(), 251);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("share"));
        const QString target = dir.filePath(base + ".pdf");
        const QString copy = dir.filePath("share/" + base + ".pdf");
        writeFile(copy, "old copy");
        TReportFile file(target);
        QIODevice* device = file.open();
        ASSERT_NE(device, nullptr) << file.errorString().toStdString();
        writeReport(*device, 'n');
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
        EXPECT_EQ(bytesOf(target), QByteArray(200000, 'n'));
        QString error;
        ASSERT_TRUE(TReportFile::copy(target, copy, &error)) << error.toStdString();
        EXPECT_EQ(bytesOf(copy), bytesOf(target));
        EXPECT_EQ(everything(dir.filePath("share")), QStringList { base + ".pdf" });
    }
}

TEST(TReportFile, ACopyIsWholeOrNotMade)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("report.pdf");
    const QString copy = dir.filePath("copy.pdf");
    // 3 << 20 is 3145728 bytes, and the hook below refuses writes from 2097152 on, so the copy
    // fails with part of its data already written.
    writeFile(source, QByteArray(3 << 20, 'r')); // more than one read
    writeFile(copy, "old copy");
    QString error;
    {
        TFaultGuard guard([&](const QString& path, qint64 offset, qint64) {
            // A threshold is used, not an exact offset, so the test does not depend on the block
            // size of the copy.
            return path == copy && offset >= (2 << 20) ? ENOSPC : 0;
        });
        EXPECT_FALSE(TReportFile::copy(source, copy, &error));
    }
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(bytesOf(copy), "old copy");
    EXPECT_FALSE(TReportFile::copy(dir.filePath("absent.pdf"), copy, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bytesOf(copy), "old copy");
    EXPECT_TRUE(TReportFile::copy(source, copy, &error));
    EXPECT_EQ(bytesOf(copy), bytesOf(source));
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(everything(dir.path()), (QStringList { "copy.pdf", "report.pdf" }));
}

// A close that leaves the temporary short of what was written (a network
// share that took less than it said) is caught by the size on the disk.
TEST(TReportFile, ATemporaryShorterThanWrittenIsRefused)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("report.pdf");
    writeFile(target, "old report");
    // The hook acts here through its side effect: it cuts the temporary to 150000 bytes and
    // returns 0, so no step reports an error and only the size comparison in commit can refuse the
    // file.
    TFaultGuard guard([&](const QString&, qint64 offset, qint64) {
        if (offset == TReportFile::CloseOffset) {
            for (const QString& name : temporaries(dir.path()))
                QFile::resize(dir.filePath(name), 150000);
        }
        return 0;
    });
    TReportFile file(target);
    QIODevice* device = file.open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(writeReport(*device, 'n'));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), "only 150000 of 200000 bytes are on the disk");
    EXPECT_EQ(bytesOf(target), "old report");
    EXPECT_EQ(everything(dir.path()), QStringList { "report.pdf" });
}

// A patient report is its owner's from its first byte; a copy for a share
// and a tool's output are as the umask makes them, for the clinic's readers.
TEST(TReportFile, WhoMayReadItIsSetBeforeTheFirstByte)
{
    const TUmask umask(022);
    struct Case
    {
        const char* name;
        TReportFile::Access access;
        int mode;
    };
    // Under umask 022 the usual creation mode 0666 becomes 0644, while 0600 has no bit that the
    // umask takes away.
    const Case cases[] = {
        { "patient report", TReportFile::Access::OwnerOnly, 0600 },
        { "shared output", TReportFile::Access::Shared, 0644 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath("report.pdf");
        QList<int> whileWritten;
        TFaultGuard guard([&](const QString&, qint64 offset, qint64) {
            // Offset 0 is the first write, so the mode is read while the report is still under its
            // temporary name.
            if (offset == 0) {
                for (const QString& name : temporaries(dir.path()))
                    whileWritten.append(modeOf(dir.filePath(name)));
            }
            return 0;
        });
        TReportFile file(target, c.access);
        QIODevice* device = file.open();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(writeReport(*device, 'n'));
        ASSERT_TRUE(file.commit());
        // A list with one entry also proves that just one temporary existed at the first write.
        EXPECT_EQ(whileWritten, QList<int> { c.mode });
        EXPECT_EQ(modeOf(target), c.mode);

        // The source may be 0600, yet its copy must come out as 0644: the mode follows the umask,
        // not the source.
        const QString copy = dir.filePath("copy.pdf");
        ASSERT_TRUE(TReportFile::copy(target, copy));
        EXPECT_EQ(modeOf(copy), 0644) << "a copy is for the share's readers";
    }
}

// Child side of the kill test: writes a patient report until it is killed.
TEST(ReportFileChild, WriteUntilKilled)
{
    const QString target = qEnvironmentVariable("VX_REPORT_FILE_CHILD_TARGET");
    // In an ordinary run of the whole suite the variable is unset and the endless loop below must
    // not start.
    if (target.isEmpty())
        GTEST_SKIP() << "only run by the kill test";
    TReportFile file(target, TReportFile::Access::OwnerOnly);
    QIODevice* device = file.open();
    ASSERT_NE(device, nullptr);
    const QByteArray chunk(1000, 'k');
    for (int n = 0;; ++n) {
        // Going back to the start every 1000 chunks keeps the file within 1000000 bytes however
        // long the parent takes to kill this process.
        if (n % 1000 == 0)
            device->seek(0); // a megabyte is as far as any report needs
        ASSERT_EQ(device->write(chunk), chunk.size());
        // By now 11 chunks are written, so the parent kills a writer whose temporary exists and
        // has been written to.
        if (n == 10) {
            std::printf("\nwriting\n");
            // Output to a pipe is buffered in blocks; without the flush the parent would not see
            // the marker.
            std::fflush(stdout);
        }
    }
}

// Killed half-way, the writer leaves its old report alone and one hidden
// temporary that only its owner may read, for the store's next start to sweep.
TEST(TReportFile, AKilledWriterLeavesTheOldReportAndAPrivateTemporary)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("report.pdf");
    writeFile(target, "old report");
    QProcess child;
    // The child's environment is replaced as a whole, so it starts from the current one and adds
    // the target.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_REPORT_FILE_CHILD_TARGET", target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=ReportFileChild.WriteUntilKilled" });
    QByteArray out;
    // Output is gathered because the marker may arrive in pieces. A child that skips or fails ends
    // the loop by exiting, and its merged output then explains the failed assertion.
    while (!out.contains("\nwriting\n") && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(1000);
        out += child.readAll();
    }
    ASSERT_TRUE(out.contains("\nwriting\n")) << out.constData();
    // On Unix this is SIGKILL: no destructor runs in the child, so nothing there can tidy up the
    // temporary.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    EXPECT_EQ(bytesOf(target), "old report");
    const QStringList left = temporaries(dir.path());
    ASSERT_EQ(left.size(), 1) << everything(dir.path()).join(' ').toStdString();
    EXPECT_EQ(everything(dir.path()), (QStringList { left.at(0), "report.pdf" }));
    EXPECT_EQ(modeOf(dir.filePath(left.at(0))), 0600);
}
