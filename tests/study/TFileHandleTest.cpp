/*
 * Checks replacing a whole file and writing at a position, with write errors injected. The
 * callback of a WriteFaultGuard gets a write's path, offset and byte count and returns an errno,
 * or 0 to let it through. One test runs a table of outcomes and inspects the folder after each
 * case; the other writes to an open file directly.
 */
#include "TFileHandle.h"

#include "StudyTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(TFileHandle, ReplaceContentsIsAllOrNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("doc.bin");
    const QByteArray old(10000, 'o');
    const QByteArray fresh(70000, 'n');
    struct Case
    {
        const char* name;
        QString path;
        int64_t failFrom; // first byte offset that fails with ENOSPC, -1 for none
        TFileHandle::Outcome outcome;
        QByteArray after;
    };
    const Case cases[] = {
        { "written", target, -1, TFileHandle::Outcome::Done, fresh },
        { "disk full", target, 0, TFileHandle::Outcome::WriteFailed, old },
        { "folder missing", dir.filePath("none/doc.bin"), -1, TFileHandle::Outcome::CannotCreate,
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the old content, since the first one leaves the new bytes in the
        // target.
        ASSERT_TRUE(writeFileBytes(target, old));
        ASSERT_EQ(::chmod(local8(target).c_str(), 0600), 0);
        int64_t failFrom = c.failFrom;
        WriteFaultGuard guard([failFrom](const std::string&, int64_t offset, int64_t count) {
            // With failFrom 0, the first write of any bytes already reaches past the limit.
            return failFrom >= 0 && offset + count > failFrom ? ENOSPC : 0;
        });
        EXPECT_EQ(TFileHandle::replaceContents(local8(c.path), fresh.constData(), fresh.size()),
            c.outcome);
        EXPECT_EQ(readFileBytes(c.path), c.after);
        struct stat st;
        ASSERT_EQ(::stat(local8(target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
        // Hidden entries are listed too, so a leftover with a leading dot is caught.
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "doc.bin" })
            << "temporary left";
    }
}

TEST(TFileHandle, FaultSeamFailsPositionedWrites)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("f"));
    TFileHandle file;
    ASSERT_TRUE(file.open(path, TFileHandle::Create));
    WriteFaultGuard guard([path](const std::string& p, int64_t offset, int64_t) {
        return p == path && offset >= 6 ? ENOSPC : 0;
    });
    EXPECT_EQ(file.writeAt(0, "abcdef", 6), 6);
    // Cleared so that an earlier ENOSPC can't satisfy the check below.
    errno = 0;
    EXPECT_EQ(file.writeAt(6, "ghi", 3), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(file.size(), 6);
}
