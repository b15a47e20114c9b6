#include "TJsonBounds.h"

#include "ChildPeak.h"
#include "DocumentBomb.h"
#include "StudyTestFiles.h"
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TResultSet.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyFileHeader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <string>

namespace {

TJsonLimits tiny()
{
    TJsonLimits limits;
    limits.maxBytes = 1000;
    limits.maxDepth = 3;
    limits.maxArrayLength = 4;
    limits.maxValues = 12;
    limits.maxStringBytes = 5;
    return limits;
}

const std::string kHead = R"({"patient":{"lastName":"X"},"study":{"id":7},"results":{)";

} // namespace

// The scan follows strings and escapes, so brackets and commas inside texts
// never count, and each limit holds exactly at its value.
TEST(TJsonBounds, LimitsHoldExactlyAndTextsAreNotStructure)
{
    struct Case
    {
        const char* json;
        bool within;
    };
    const Case cases[] = {
        { "[1,2,3,4]", true }, { "[1,2,3,4,5]", false }, // array length
        { "[[[1]]]", true }, { "[[[[1]]]]", false }, // depth
        { R"({"a":[],"b":{}})", true }, { R"(["[[[[","x"])", true }, // brackets inside a text
        { R"([",,,,","x"])", true }, // commas inside a text
        { R"(["\"[[[",1])", true }, // an escaped quote keeps the text open
        { R"(["\\","[[[["])", true }, // an escaped backslash does not
        { R"(["abcde"])", true }, { R"(["abcdef"])", false }, // string length
        { R"({"abcdef":1})", false }, // keys too
        { R"([{"a":1,"b":2,"c":3,"d":4},1,2])", true }, // 12 values, keys included
        { R"([{"a":1,"b":2,"c":3,"d":4},1,2,3])", false }, { "[true,false,null,-1.5e+300]", true },
        { "", true }, // syntax is the parser's to judge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(TJsonBounds::check(c.json, strlen(c.json), tiny()), c.within);
        // Fed byte by byte, the scan reaches the same answer.
        TJsonBounds bounds(tiny());
        bool ok = true;
        for (const char* p = c.json; *p; ++p)
            ok = bounds.feed(p, 1) && ok;
        EXPECT_EQ(ok, c.within);
    }
    std::string big(1001, ' ');
    EXPECT_FALSE(TJsonBounds::check(big.data(), big.size(), tiny()));
}

// A real long study stays within the limits: every trend of a 2 h 45 min
// test at 150 bpm (25,000 beats) is written, read back and opens.
TEST(TJsonBounds, LongRealStudyOpens)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("long");
    TStudy study;
    study.m_ecgFile
        = std::make_unique<TEcgFile>(local8(base + ".vxecg"), 12, 500, TEcgFile::HeaderSize, true);
    QByteArray header = ecgFileHeader(study);
    study.m_ecgFile->writeHeader(header.constData(), header.size());
    {
        TBeatFile beats(
            study.m_ecgFile.get(), local8(base + ".vxbeats"), TBeatFile::HeaderSize, true);
        QByteArray magic = beatsFileMagic();
        beats.writeHeader(magic.constData(), magic.size());
    }
    study.setProperty("patient/lastName", "Largo");
    study.setProperty("conclusion", std::string(200000, 'x'));
    TResultSet& r = *study.m_results;
    const int beats = 25000;
    for (int i = 0; i < beats; ++i) {
        const double t = 0.4 * i + 0.001 * (i % 7);
        r.m_BPMTrend->append(t, 150.0 + 1e-3 * i);
        r.m_METSTrend->append(t, 1.0 + 1e-4 * i);
        for (int lead = 0; lead < TResultSet::stLeadCount; ++lead) {
            r.m_STLevelTrend[lead]->append(t, -0.01 * lead + 1e-6 * i);
            r.m_STSlopeTrend[lead]->append(t, 0.02 * lead - 1e-6 * i);
        }
    }
    writeStudyDocument(study, local8(base + ".vxstudy").c_str());
    std::unique_ptr<TStudy> back = loadStudyDocument(local8(base + ".vxstudy").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_results->m_STSlopeTrend[15]->count(), beats);
    EXPECT_EQ(back->m_results->m_BPMTrend->y(beats - 1), 150.0 + 1e-3 * (beats - 1));
    EXPECT_EQ(std::string(back->property("conclusion")).size(), 200000u);
}

// Documents of a few hundred kilobytes that expand into texts no study has:
// each is refused as damaged (no document) before the parser sees it, in a
// child whose extra peak memory stays far below what the parser would take
// (over a gigabyte each) and without running long.
TEST(TJsonBounds, DocumentBombsAreRefusedInBoundedMemoryAndTime)
{
    QTemporaryDir dir;
    const int64_t mib = 1 << 20;
    struct Bomb
    {
        const char* name;
        QString path;
    };
    std::vector<Bomb> bombs;
    std::string zeros;
    for (int i = 0; i < 1000; ++i)
        zeros += i ? ",0" : "0";
    const std::string arrays = R"("a":[)" + zeros + "],";
    const struct
    {
        const char* name;
        std::string prefix, unit;
        int64_t count;
        std::string suffix;
    } made[] = {
        { "one trend of 60 million zeros", kHead + R"("BPMTrend":{"timestamps":[0)", ",0", 60 * mib,
            "]}}}" },
        { "60,000 arrays of a thousand zeros", kHead, arrays, 60000, R"("z":0}})" },
        { "a conclusion of 120 MiB", R"({"patient":{"lastName":"X"},"study":{"conclusion":")", "a",
            120 * mib, R"("}})" },
    };
    for (const auto& m : made) {
        QString path = dir.filePath(QString("bomb%1.vxstudy").arg(bombs.size()));
        writeBomb(path, m.prefix, m.unit, m.count, m.suffix);
        ASSERT_LT(QFileInfo(path).size(), 2 * mib) << m.name;
        bombs.push_back({ m.name, path });
    }
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = local8(bomb.path);
        ChildPeak peak = runInChild([&path] {
            QJsonDocument document;
            bool read = readStudyDocument(path.c_str(), document);
            return read && document.isNull() ? 0 : 1;
        });
        EXPECT_EQ(peak.exitCode, 0);
        EXPECT_LT(peak.extraKb, 256 * 1024);
        EXPECT_LT(peak.seconds, 60.0);
        RecordProperty("bomb" + std::to_string(&bomb - bombs.data()),
            std::string(bomb.name) + ": " + std::to_string(peak.extraKb) + " kB, "
                + std::to_string(int(peak.seconds * 1000)) + " ms");
    }
}
