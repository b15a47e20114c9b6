/*
 * Exercises a file-backed table of named protocols: what start-up makes of missing or odd files,
 * the exact JSON written, the round trip through disk, the reader's fallbacks, reported write
 * failures and a process killed while saving. Tests that check the disk open a second library
 * object on the same path, so the assertions see the file and not the first object's memory. The
 * last two tests form a pair: the kill test starts this same executable again, filtered to the
 * save loop, and passes the file's path in an environment variable. Without that variable the loop
 * skips itself, so an ordinary run does not hang.
 */
#include "TProtocolLibrary.h"

#include "TStudyError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <gtest/gtest.h>
#include <random>

namespace {

// Kept in sorted order because std::list equality is positional and names() is compared with it
// directly. A new built-in must go in at its sorted place.
const std::list<std::string> kBuiltInNames = { "Astrand (f.)", "Astrand (m.)", "Balke-Ware",
    "Bruce", "Bruce (modif.)", "Naughton", "Who" };

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ASSERT_TRUE needs a void function and leaves only this helper, so a failed open is recorded but
// the calling test carries on. The file is closed when f is destroyed, which puts the bytes on
// disk before the library reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entriesBesides(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

} // namespace

TEST(TProtocolLibrary, StartUpWithMissingGarbageEmptyAndValidFiles)
{
    struct Case
    {
        const char* name;
        bool exists;
        QByteArray content;
        // True when the library should end up with the seven built-ins, false when it should hold
        // the file's own "Mine".
        bool builtIns;
        // True when the old file should survive under a new name next to the freshly seeded one.
        bool movedAside;
    };
    // The three oversized shapes are otherwise well-formed JSON, so only the limits can reject
    // them: 9 nested arrays, 65536 + 1 = 65537 objects, and 16 << 20 = 16777216 spaces of padding
    // around one protocol.
    const Case cases[] = {
        { "no file", false, {}, true, false },
        { "garbage", true, "{not json", true, true },
        { "empty array", true, "[]", true, true },
        { "top-level object", true, "{\"name\":\"Mine\"}", true, true },
        // Shapes no library has are refused before the parser sees them.
        { "nested deeper than protocols", true, QByteArray(9, '[') + QByteArray(9, ']'), true,
            true },
        { "more protocols than a library holds", true,
            "[" + QByteArray("{},").repeated(65536) + "{}]", true, true },
        { "larger than a library can be", true,
            "[" + QByteArray(16 << 20, ' ') + R"({"name":"Mine"}])", true, true },
        { "valid", true,
            R"([{"name":"Mine","stages":[{"duration":30,"phase":"rest"}],"type":"ecg"}])", false,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString path = dir.filePath("protocols.json");
        if (c.exists)
            writeFile(path, c.content);
        TProtocolLibrary library(path);
        library.loadOrSeed();
        if (c.builtIns) {
            EXPECT_EQ(library.names(), kBuiltInNames);
            // A fresh object proves that seeding also wrote the file and did not only fill memory.
            TProtocolLibrary reread(path);
            EXPECT_TRUE(reread.load());
            EXPECT_EQ(reread.names(), kBuiltInNames);
        } else {
            EXPECT_EQ(library.names(), std::list<std::string> { "Mine" });
        }
        QStringList files = entriesBesides(dir.path());
        if (c.movedAside) {
            // Must be an ASSERT because files[1] is read next. Sorting by name puts
            // "protocols.json" before its longer ".bad-" sibling, so index 1 is the file moved
            // aside.
            ASSERT_EQ(files.size(), 2);
            EXPECT_TRUE(files[1].startsWith("protocols.json.bad-"));
            EXPECT_EQ(readAll(dir.filePath(files[1])), c.content);
        } else {
            EXPECT_EQ(files.size(), 1);
        }
    }
}

// An empty file is treated unlike the garbage cases above: loadOrSeed() throws, and the library
// stays empty instead of taking the built-ins.
TEST(TProtocolLibrary, ZeroByteFileFailsToLoad)
{
    QTemporaryDir dir;
    QString path = dir.filePath("protocols.json");
    writeFile(path, "");
    TProtocolLibrary library(path);
    try {
        library.loadOrSeed();
        ADD_FAILURE() << "no throw";
    } catch (const TStudyError& e) {
        EXPECT_STREQ(e.what(), "Cannot read protocol table");
    }
    EXPECT_TRUE(library.names().empty());
}

TEST(TProtocolLibrary, FileIsCompactSortedAndHoldsTheBuiltIns)
{
    QTemporaryDir dir;
    QString path = dir.filePath("protocols.json");
    TProtocolLibrary library(path);
    library.loadOrSeed();
    QByteArray bytes = readAll(path);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));
    // Members appear in alphabetical order, as QJsonObject keeps its keys sorted. The x delimiter
    // is needed because the text itself contains )" after "(f.", which would end a plain raw
    // string.
    EXPECT_TRUE(bytes.startsWith(
        R"x([{"name":"Astrand (f.)","stages":[{"duration":300,"phase":"rest","workload":0})x"))
        << bytes.left(120).constData();
    QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 7);
    EXPECT_EQ(array[3].toObject().value("name").toString(), "Bruce");
    EXPECT_TRUE(bytes.contains(R"({"duration":180,"incline":10,"phase":"exercise","speed":2.7})"));

    TProtocol balke;
    ASSERT_TRUE(library.get("Balke-Ware", balke));
    // The phase counts below must add up to this: 1 + 25 + 3 = 29.
    EXPECT_EQ(balke.stageCount(), 29);
    EXPECT_EQ(balke.countPhase(TStage::Rest), 1);
    EXPECT_EQ(balke.countPhase(TStage::Exercise), 25);
    EXPECT_EQ(balke.countPhase(TStage::Recovery), 3);
    EXPECT_EQ(balke.totalDuration(), 2400.0);
    EXPECT_EQ(balke.stage(25).value("incline", "%"), 25.0);
    EXPECT_EQ(balke.stage(1).duration(), 120.0);

    TProtocol astrand;
    ASSERT_TRUE(library.get("Astrand (f.)", astrand));
    EXPECT_EQ(astrand.type(), TProtocol::Ergometer);
    // End of the last stage but one, counted from the start of the protocol: 300 + 600 + 60 + 120
    // = 1080.
    EXPECT_EQ(astrand.stageEndTime(astrand.stageCount() - 2), 300 + 5 * 120 + 60 + 120.0);
    EXPECT_EQ(astrand.stage(5).value("workload", "watts"), 150.0);

    TProtocol naughton;
    ASSERT_TRUE(library.get("Naughton", naughton));
    EXPECT_EQ(naughton.stage(7).value("incline", "%"), 21.0);
    EXPECT_EQ(naughton.stage(7).value("speed", "km/h"), 3.2);
}

TEST(TProtocolLibrary, SaveRenameDeleteAndReadBack)
{
    QTemporaryDir dir;
    QString path = dir.filePath("protocols.json");
    TProtocolLibrary library(path);
    library.loadOrSeed();

    TProtocol ecg;
    // Differs from the key on purpose, to show that put() stores the protocol under the key's
    // name.
    ecg.m_name = "Old name";
    ecg.setType(TProtocol::RestingEcg);
    // The duration reads back as 90, so the fraction is cut off and not rounded to 91.
    ecg.addTreadmillStage(TStage::Rest, 90.7, 3, 4); // values must not be written for ecg
    ecg.insertStage(1).setPhase(7); // phase outside the table is not written
    library.put("Resting", ecg);
    library.put("Bruce", ecg); // replaces
    library.remove("Who");
    library.remove("Not there");

    // No explicit save call comes before this: put() and remove() each write the file themselves.
    TProtocolLibrary reread(path);
    ASSERT_TRUE(reread.load());
    std::list<std::string> expected = kBuiltInNames;
    expected.remove("Who");
    expected.push_back("Resting");
    expected.sort();
    EXPECT_EQ(reread.names(), expected);
    TProtocol back;
    ASSERT_TRUE(reread.get("Resting", back));
    EXPECT_EQ(back.m_name, "Resting"); // renamed under its key
    EXPECT_EQ(back.type(), TProtocol::RestingEcg);
    ASSERT_EQ(back.stageCount(), 2);
    EXPECT_EQ(back.stage(0).duration(), 90.0);
    EXPECT_EQ(back.stage(0).phase(), TStage::Rest);
    EXPECT_TRUE(back.stage(0).values().empty());
    EXPECT_EQ(back.stage(1).phase(), TStage::Exercise);
    EXPECT_FALSE(readAll(path).contains("\"phase\":7"));

    TProtocol untouched;
    untouched.m_name = "keep";
    EXPECT_FALSE(reread.get("Absent", untouched));
    EXPECT_EQ(untouched.m_name, "keep");
}

// Bad members cost only their own value, never the stage or the protocol. "Rest" does not match
// the lower-case "rest" and becomes Exercise, a fractional or quoted duration becomes 0, and the
// bare 7 still yields a stage with defaults. As 90.5 reads as 0, the writer has to store whole
// durations.
TEST(TProtocolLibrary, ReaderFallsBackOnBadMembers)
{
    QJsonObject object = QJsonDocument::fromJson(R"({"name":"X","type":"Treadmill","stages":[
        {"phase":"Rest","duration":90.5,"speed":"fast"},
        {"phase":"recovery","duration":"60","incline":3},
        7]})")
                             .object();
    TProtocol p = protocolFromJson(object);
    EXPECT_EQ(p.type(), TProtocol::Treadmill); // "Treadmill" matches nothing: stays 0
    ASSERT_EQ(p.stageCount(), 3);
    EXPECT_EQ(p.stage(0).phase(), TStage::Exercise);
    EXPECT_EQ(p.stage(0).duration(), 0.0);
    EXPECT_EQ(p.stage(0).value("speed", "km/h"), 0.0);
    EXPECT_EQ(p.stage(1).phase(), TStage::Recovery);
    EXPECT_EQ(p.stage(1).duration(), 0.0);
    EXPECT_EQ(p.stage(1).value("incline", "%"), 3.0);
    EXPECT_EQ(p.stage(2).duration(), 0.0);

    // Round trip in memory, without a file, for a value that has an empty unit.
    TProtocol dose;
    dose.setType(TProtocol::Pharmacologic);
    dose.insertStage(0).setValue("dose", 20, "");
    TProtocol back = protocolFromJson(protocolToJson(dose));
    EXPECT_EQ(back.type(), TProtocol::Pharmacologic);
    EXPECT_EQ(back.stage(0).value("dose", ""), 20.0);
}

TEST(TProtocolLibrary, FailedWriteIsReported)
{
    // A folder that does not exist stands for any write failure (full disk,
    // no rights): the save file cannot even be opened there.
    QTemporaryDir dir;
    TProtocolLibrary library(dir.filePath("missing/protocols.json"));
    library.loadOrSeed(); // start-up stays silent
    EXPECT_EQ(library.names(), kBuiltInNames);
    TProtocol p;
    // Caught by hand instead of with EXPECT_THROW so that the message can be checked too.
    try {
        library.put("New", p);
        ADD_FAILURE() << "no throw";
    } catch (const TStudyError& e) {
        EXPECT_STREQ(e.what(), "Cannot write protocol table");
    }
    TProtocol out;
    EXPECT_TRUE(library.get("New", out)); // memory keeps the change
    // Shows that remove() reports a failed write just as put() does.
    EXPECT_THROW(library.remove("New"), TStudyError);
}

// Child side of the crash test: saves two libraries in turn until killed.
TEST(StudyChildProcess, ProtocolSaveLoop)
{
    QByteArray path = qgetenv("VX_STUDY_CHILD_PROTOCOLS");
    if (path.isEmpty())
        GTEST_SKIP() << "only run by the crash test";
    TProtocolLibrary library(QString::fromLocal8Bit(path));
    // The parent must have seeded the file before starting this process.
    ASSERT_TRUE(library.load());
    TProtocol big;
    for (int i = 0; i < 100; ++i)
        big.addTreadmillStage(TStage::Exercise, 60, i * 0.01, i * 0.1);
    // Even passes remove "Custom" and odd ones store it, so neighbouring saves differ and the file
    // found after a kill shows which one took effect. The first pass may remove a name that is not
    // there, which is allowed.
    for (int n = 0;; ++n) {
        if (n % 2)
            library.put("Custom", big);
        else
            library.remove("Custom");
        // The leading newline keeps the marker apart from test-runner output on the same stream.
        // The flush matters because stdout to a pipe is buffered, and the parent counts markers as
        // they arrive.
        std::printf("\nsaved\n");
        std::fflush(stdout);
    }
}

TEST(TProtocolLibrary, KillDuringSaveLeavesOldOrNewLibrary)
{
    QTemporaryDir dir;
    QString path = dir.filePath("protocols.json");
    {
        // Seeded once only: all runs share this file, so each child starts from whatever the
        // previous kill left.
        TProtocolLibrary library(path);
        library.loadOrSeed();
    }
    // Kill after a random number of completed saves plus a random part of a
    // save's time, so kills land inside and between saves whatever the load.
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> savesBefore(1, 4);
    // Values above 1 carry the kill past the expected end of the save in progress and into the
    // next one.
    std::uniform_real_distribution<double> fraction(0.0, 1.5);
    int withCustom = 0;
    for (int run = 0; run < 100; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_STUDY_CHILD_PROTOCOLS", path);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=StudyChildProcess.ProtocolSaveLoop" });
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        const int wanted = savesBefore(random);
        QElapsedTimer sinceFirst;
        while (out.count("\nsaved\n") < wanted && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            out += child.readAll();
            // Timing starts at the first marker, which leaves process start-up out of the
            // estimate.
            if (!sinceFirst.isValid() && out.contains("\nsaved\n"))
                sinceFirst.start();
        }
        ASSERT_GE(out.count("\nsaved\n"), wanted) << out.constData();
        // Microseconds per save, at least 1000. With 4 markers wanted and 9000000 ns since the
        // first, 9000 / 3 gives 3000, and a fraction of 1.5 then sleeps 4500. With 1 wanted there
        // is no interval to measure, so max(1, 0) avoids dividing by zero.
        qint64 perSave
            = std::max<qint64>(1000, sinceFirst.nsecsElapsed() / 1000 / std::max(1, wanted - 1));
        QThread::usleep(static_cast<unsigned long>(perSave * fraction(random)));
        child.kill();
        // The child has to be gone before the file is read, or it could still be changing it.
        ASSERT_TRUE(child.waitForFinished(10000));

        TProtocolLibrary reread(path);
        ASSERT_TRUE(reread.load()) << "run " << run;
        std::list<std::string> names = reread.names();
        TProtocol custom;
        // Either outcome is valid, but "Custom" must come with all 100 stages, and without it the
        // names must equal the built-ins exactly.
        if (reread.get("Custom", custom)) {
            ++withCustom;
            EXPECT_EQ(custom.stageCount(), 100);
            names.remove("Custom");
        }
        ASSERT_EQ(names, kBuiltInNames) << "run " << run;
    }
    // Kills landed at different points of the loop.
    EXPECT_GT(withCustom, 0);
    // Both bounds together require that each state was seen at least once in the 100 runs;
    // otherwise the kills would have tested only one side of the loop.
    EXPECT_LT(withCustom, 100);
}
