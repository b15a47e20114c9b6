/*
 * Builds zip archives in a temporary folder through the creator, then checks them from the
 * outside. A dump of the finished archive shows the member fields as stored, and the extractor
 * reads contents back. Archives are inspected only after close() or the creator's destruction,
 * which is why the creators that write them live in inner blocks. Failures are compared by their
 * exact message text.
 */
#include "QZipFileCreator.h"

#include "QZipFileExtractor.h"
#include "StudyTestFiles.h"
#include "ZipTestFixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Turns a thrown message into a value that can be compared. An action that does not throw gives
// "no error", so a missing exception shows up as a mismatch; an exception not derived from
// std::runtime_error passes through and fails the test.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

// What another reader sees: deflate, zero dates, no extras, no comments, the
// global comment, members in writing order, each holding exactly its bytes.
TEST(QZipFileCreator, WritesPlainDeflatedMembers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray big(200000, '\0');
    // The product peaks at 199999 * 7919 = 1583792081, which still fits a 32-bit int.
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 3);
    ASSERT_TRUE(writeFileBytes(dir.filePath("big.bin"), big));
    ASSERT_TRUE(writeFileBytes(dir.filePath("empty.bin"), QByteArray()));
    QString zip = dir.filePath("a.zip");
    {
        QZipFileCreator creator(zip);
        creator.setComment("VXZIP1 ñ");
        creator.addFile(dir.filePath("big.bin"), "big");
        creator.addFile(dir.filePath("empty.bin"), "empty");
        creator.addData("{\"a\":1}", "info");
        creator.close();
        creator.close(); // a second close does nothing
    }
    QJsonObject dump = dumpZip(dir.path(), zip);
    EXPECT_EQ(dump.value("comment").toString(), "VXZIP1 ñ");
    const QJsonArray members = dump.value("members").toArray();
    ASSERT_EQ(members.size(), 3);
    const char* names[] = { "big", "empty", "info" };
    const int sizes[] = { 200000, 0, 7 };
    for (int i = 0; i < 3; ++i) {
        QJsonObject m = members[i].toObject();
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(m.value("name").toString(), names[i]);
        // Method 8 is deflate, expected for the empty member too.
        EXPECT_EQ(m.value("method").toInt(), 8);
        // Zip years count from 1980; the month is 1 while the day stays 0, so this is not a valid
        // calendar date.
        EXPECT_EQ(m.value("date").toArray(), (QJsonArray { 1980, 1, 0, 0, 0, 0 }));
        EXPECT_EQ(m.value("extra").toString(), "");
        EXPECT_EQ(m.value("comment").toString(), "");
        // Bit 0 of the flags marks an encrypted member.
        EXPECT_EQ(m.value("flags").toInt() & 1, 0);
        EXPECT_EQ(m.value("size").toInt(), sizes[i]);
    }
    QZipFileExtractor extractor(zip);
    QBuffer buffer;
    ASSERT_TRUE(extractor.readFile("big", &buffer));
    EXPECT_EQ(buffer.data(), big);
}

// A source that cannot be read fails the member before it is opened, so the
// archive never holds a member standing in for a file it did not read.
TEST(QZipFileCreator, UnreadableSourceAddsNoMember)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("folder");
    QString zip = dir.filePath("a.zip");
    {
        QZipFileCreator creator(zip);
        // One source does not exist, the other exists but is a directory; both must give the same
        // error.
        for (const char* source : { "missing.bin", "folder" }) {
            SCOPED_TRACE(source);
            EXPECT_EQ(errorOf([&] { creator.addFile(dir.filePath(source), source); }),
                "Cannot open file to add to zip archive");
        }
        // The failed adds must leave the archive usable for later members.
        creator.addData("x", "info");
        creator.close();
        EXPECT_EQ(errorOf([&] { creator.addData("y", "late"); }), "Cannot open new file in zip");
    }
    const QJsonArray members = dumpZip(dir.path(), zip).value("members").toArray();
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].toObject().value("name").toString(), "info");
}

TEST(QZipFileCreator, ErrorsAndDestruction)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(errorOf([&] { QZipFileCreator(dir.filePath("no/such/folder/a.zip")); }),
        "Cannot create zip archive");

    // Replaces an existing file; destruction closes an archive left open.
    QString zip = dir.filePath("a.zip");
    // The old file is far longer than the new archive, so leftover bytes would remain if it were
    // not truncated.
    ASSERT_TRUE(writeFileBytes(zip, QByteArray(100000, 'z')));
    {
        QZipFileCreator creator(zip);
        creator.addData("kept", "m");
    }
    QZipFileExtractor extractor(zip);
    QBuffer buffer;
    ASSERT_TRUE(extractor.readFile("m", &buffer));
    EXPECT_EQ(buffer.data(), QByteArray("kept"));
    EXPECT_EQ(extractor.comment(), "");
}
