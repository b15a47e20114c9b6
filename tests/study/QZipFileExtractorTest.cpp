/*
 * Builds small zip archives with the shared fixture and checks how QZipFileExtractor finds, bounds
 * and verifies their members. A test describes the members as JSON objects, zip() turns them into
 * an archive in a temporary folder of the test, and readError() opens that archive, reads one
 * member into memory and returns the error text. The refusal tests compare that text exactly, so
 * the wording of the messages is held fixed along with the behaviour.
 */
#include "QZipFileExtractor.h"

#include "StudyTestFiles.h"
#include "ZipTestFixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

class ExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The layout starts as a copy of extra, so "out" and "members" set here win over the same keys
    // in it. The counter gives each call its own file, t0.zip, t1.zip and so on, so a second
    // archive in one test does not overwrite the first.
    QString zip(QJsonArray members, const QJsonObject& extra = {})
    {
        QJsonObject layout = extra;
        layout.insert("out", m_dir.filePath(QString("t%1.zip").arg(m_count++)));
        layout.insert("members", members);
        return makeZip(m_dir.path(), layout);
    }

    // The text of the error reading name from the archive, "" when it reads.
    std::string readError(const QString& path, const QString& name, qint64 maxBytes = -1)
    {
        // The constructor is inside the try so that an error on opening the archive comes back the
        // same way as one from the read. The result of readFile is not looked at: a name that is
        // absent also gives "".
        try {
            QZipFileExtractor extractor(path);
            QBuffer buffer;
            extractor.readFile(name, &buffer, maxBytes);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

} // namespace

TEST_F(ExtractorTest, ReadsMembersOfAnotherWriter)
{
    // "plain" asks to be stored while the other two take the fixture's default, so reading is
    // covered with and without compression.
    QString path
        = zip({ member("Vxstudy", "text", "document"), member("empty", "text", ""),
                  QJsonObject { { "name", "plain" }, { "text", "stored" }, { "stored", true } } },
            { { "comment", "Ñandú" } });
    QZipFileExtractor extractor(path);
    EXPECT_EQ(extractor.comment(), "Ñandú");
    QBuffer buffer;
    ASSERT_TRUE(extractor.readFile("VXSTUDY", &buffer)); // names match without regard to case
    EXPECT_EQ(buffer.data(), QByteArray("document"));
    QBuffer plain;
    ASSERT_TRUE(extractor.readFile("plain", &plain));
    EXPECT_EQ(plain.data(), QByteArray("stored"));
    QBuffer none;
    EXPECT_FALSE(extractor.readFile("info", &none));
    // The target is opened once the member has been found, so an absent name returns false and
    // leaves the buffer closed. The check on never.bin below rests on the same order: no empty
    // file appears for a missing member.
    EXPECT_FALSE(none.isOpen());

    // An empty member is an empty file; a target is truncated first.
    QString target = m_dir.filePath("out.bin");
    ASSERT_TRUE(writeFileBytes(target, "old contents"));
    ASSERT_TRUE(extractor.extractFile("empty", target));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(readFileBytes(target), QByteArray());
    EXPECT_FALSE(extractor.extractFile("missing", m_dir.filePath("never.bin")));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("never.bin")));
}

// Damage minizip would pass over, or would settle by taking the first match.
TEST_F(ExtractorTest, RefusesDamagedMembers)
{
    QJsonObject crc = member("m", "text", QString(5000, 'a'));
    crc.insert("crcXor", 1);
    QJsonObject crcStored = crc;
    crcStored.insert("stored", true);
    QJsonObject shorter = member("m", "text", QString(5000, 'a'));
    shorter.insert("sizeXor", 1); // states 5001 bytes
    QJsonObject longer = member("m", "text", QString(5000, 'a'));
    longer.insert("sizeXor", 8); // states 5008 bytes
    longer.insert("stored", true);
    QJsonObject encrypted = member("m", "text", "secret");
    // Bit 0 of a member's flags marks encryption and 0x40 strong encryption. The text itself stays
    // plain, so the refusal must come from the flag alone.
    encrypted.insert("flagOr", 1);
    QJsonObject strong = member("m", "text", "secret");
    strong.insert("flagOr", 0x40);
    struct Case
    {
        const char* name;
        QJsonObject member;
        const char* error;
    };
    const Case cases[] = {
        { "crc of a deflated member", crc, "Corrupt file read from zip archive" },
        { "crc of a stored member", crcStored, "Corrupt file read from zip archive" },
        { "stated size one more", shorter, "Corrupt file read from zip archive" },
        { "stored size cut short", longer, "Corrupt file read from zip archive" },
        { "encrypted", encrypted, "Cannot read encrypted file in zip archive" },
        { "strongly encrypted", strong, "Cannot read encrypted file in zip archive" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = zip({ member("other", "text", "fine"), c.member });
        EXPECT_EQ(readError(path, "m"), c.error);
        EXPECT_EQ(readError(path, "other"), ""); // the rest of the archive still reads
    }
}

TEST_F(ExtractorTest, RefusesBrokenArchives)
{
    QJsonArray three
        = { member("a", "text", "1"), member("b", "text", "2"), member("c", "text", "3") };
    struct Case
    {
        const char* name;
        QJsonArray members;
        QJsonObject extra;
        const char* error;
    };
    // The first case has no member "a" at all, so its error comes from checking the whole
    // directory and not from the lookup. Since names match without regard to case, "info" and
    // "INFO" would be two answers to one question.
    const Case cases[] = {
        { "names differing in case", { member("info", "text", "1"), member("INFO", "text", "2") },
            {}, "Duplicate file names in zip archive" },
        { "directory cut, no end record", three, { { "cut", "noEocd" } },
            "Cannot open zip archive" },
        { "directory cut before the end record", three, { { "cut", "shortCd" } },
            "Cannot open zip archive" },
        { "more entries counted than present", three, { { "cut", "extraCount" } },
            "Cannot read zip archive" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(zip(c.members, c.extra), "a"), c.error);
    }
    // A file that is no zip and a file that does not exist give the same message.
    ASSERT_TRUE(writeFileBytes(m_dir.filePath("junk.zip"), QByteArray(3000, 'x')));
    EXPECT_EQ(readError(m_dir.filePath("junk.zip"), "a"), "Cannot open zip archive");
    EXPECT_EQ(readError(m_dir.filePath("missing.zip"), "a"), "Cannot open zip archive");
}

// The bound is checked against the stated size before anything is inflated:
// a gigabyte of zeros is refused at once.
TEST_F(ExtractorTest, BoundsMemberSize)
{
    // The bound is inclusive: 1 << 20 is 1048576, "exact" holds that many bytes and reads, "over"
    // holds 1048577 and is refused. The default of -1 sets no bound, so "over" reads in the last
    // check.
    const qint64 mib = 1 << 20;
    QString path = zip({ member("exact", "text", QString(mib, ' ')),
        member("over", "text", QString(mib + 1, ' ')), member("huge", "zeros", 1 << 30) });
    EXPECT_EQ(readError(path, "exact", mib), "");
    EXPECT_EQ(readError(path, "over", mib), "File in zip archive is too large");
    EXPECT_EQ(readError(path, "huge", mib), "File in zip archive is too large");
    EXPECT_EQ(readError(path, "over"), "");
}
