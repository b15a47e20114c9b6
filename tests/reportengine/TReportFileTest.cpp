#include "TReportFile.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// 200 KB in the 1000-byte writes a PDF writer makes, more or less.
bool writeReport(QIODevice& device, char fill)
{
    const QByteArray chunk(1000, fill);
    bool ok = true;
    for (int i = 0; i < 200; ++i)
        ok = device.write(chunk) == chunk.size() && ok;
    return ok;
}

struct TFaultGuard
{
    explicit TFaultGuard(TReportFile::WriteFault fault) { TReportFile::setWriteFault(fault); }
    ~TFaultGuard() { TReportFile::setWriteFault({}); }
};

} // namespace

TEST(TReportFile, AFailureAnywhereKeepsTheOldFileAndLeavesNoTemporary)
{
    struct Case
    {
        const char* name;
        qint64 failAt; // the offset of the failing write, or CloseOffset
        int error;
    };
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
        writeReport(*device, 'n');
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), QString::fromLocal8Bit(std::strerror(c.error)));
        EXPECT_EQ(bytesOf(target), "old report");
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
    TReportFile nowhere(dir.filePath("missing/report.pdf"));
    EXPECT_EQ(nowhere.open(), nullptr);
    EXPECT_FALSE(nowhere.errorString().isEmpty());
    EXPECT_FALSE(nowhere.commit());
}

TEST(TReportFile, NamesThatFillTheFileNameLimitAreWrittenAndCopied)
{
    // 247 bytes of base name, the most the study store gives, plus ".pdf".
    const QString ascii = QString(247, QChar('a'));
    const QString accented = QString(123, QChar(0x00F1)) + "b"; // ñ: two bytes each
    for (const QString& base : { ascii, accented }) {
        SCOPED_TRACE(base.toUtf8().size());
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
    writeFile(source, QByteArray(3 << 20, 'r')); // more than one read
    writeFile(copy, "old copy");
    QString error;
    {
        TFaultGuard guard([&](const QString& path, qint64 offset, qint64) {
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
    EXPECT_EQ(everything(dir.path()), (QStringList { "copy.pdf", "report.pdf" }));
}
