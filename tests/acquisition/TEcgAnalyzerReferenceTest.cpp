// The engine's analysis against results stored from an earlier build: the
// same beat and sample files byte for byte, and average beats and ST trends
// equal within rounding. A speed-up of the averaging or the fiducial
// refinement must not change what a clinician sees.
//
// VX_WRITE_REFERENCE=1 rewrites the stored files instead of comparing; do it
// only from a build whose results are known good.
#include "TAcqDevice.h"
#include "TAverageBeat.h"
#include "TBeatFile.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TProtocol.h"
#include "TQtAcqDriver.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TVector.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One named series of numbers: an average beat of one lead at one moment,
// an ST trend of one lead, or a file's size and hash.
struct Series
{
    std::string name;
    std::vector<double> values;
};

uint64_t fnv1a(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Recording
{
    std::vector<std::string> names;
    int rate = 0;
    std::vector<int16_t> frames; // interleaved device codes, +-300 mV over 16 bits
};

// The PTB record's 12 standard leads (format 16, 2000 units/mV, 1000 Hz).
Recording ptbRecord()
{
    Recording r;
    const std::string bytes = fileBytes(PHYSIONET_DIR "/ptbdb/s0010_re.dat");
    const int channels = 12;
    r.names = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6" };
    r.rate = 1000;
    const size_t n = bytes.size() / 2;
    r.frames.resize(n);
    for (size_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        const double mv = v / 2000.0;
        r.frames[i] = static_cast<int16_t>(std::lround(mv * TSyntheticEcg::codesPerMv));
    }
    r.frames.resize(r.frames.size() / channels * channels);
    return r;
}

// A stress test's rates: 90 bpm rising to 170 and falling back.
Recording fastSynthetic()
{
    TSyntheticEcg ecg;
    ecg.seconds = 60.0;
    ecg.heartRate = [](double t) { return t < 40.0 ? 90.0 + 2.0 * t : 170.0 - 3.0 * (t - 40.0); };
    ecg.stLevel[10] = -0.15;
    ecg.stSlope[10] = -2.0;
    Recording r;
    r.names = ecg.names();
    r.rate = ecg.rate;
    r.frames = ecg.frames();
    return r;
}

TProtocol twoStageProtocol()
{
    TProtocol p;
    p.m_name = "Reference";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 12, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 600, 4.0, 12.0);
    return p;
}

// Runs the engine over the recording in 100 ms blocks on this thread,
// recording from 3 s on, and collects what the reference holds.
std::vector<Series> runEngine(const Recording& rec, const std::string& dir)
{
    const int channels = static_cast<int>(rec.names.size());
    const int total = static_cast<int>(rec.frames.size()) / channels;
    TStudy study;
    const std::string base = dir + "/ref";
    study.m_ecgFile = std::make_unique<TEcgFile>(
        base + ".vxecg", channels, rec.rate, TEcgFile::HeaderSize, true);
    study.m_ecgFile->setRange(-300.0, 300.0);
    study.m_ecgFile->setResolution(16);
    study.m_beatFile = std::make_unique<TBeatFile>(
        study.m_ecgFile.get(), base + ".vxbeats", TBeatFile::HeaderSize, true);
    TProtocol protocol = twoStageProtocol();
    TScriptedAcqDevice device(rec.names, rec.rate, {}, rec.rate / 10);
    TEcgAnalyzer engine(&device, &study, &protocol, nullptr);
    engine.rebuildFilters(true, true, true);
    engine.startAcquisition();
    engine.driver()->stop(); // this thread feeds the ring

    std::vector<Series> out;
    auto captureAverages = [&](const char* when) {
        TAverageBeat& avg = *engine.averageBeat();
        out.push_back({ std::string(when) + " count, meanRR, reference channel",
            { double(avg.beatCount()), avg.meanRR(), double(avg.referenceChannel()) } });
        for (int c = 0; c < channels; ++c) {
            const TVector v = avg.channelAverage(c);
            out.push_back({ std::string(when) + " average " + rec.names[size_t(c)],
                std::vector<double>(v.values(), v.values() + v.count()) });
        }
    };

    const int block = rec.rate / 10;
    const int captureAt = total / 2 / block * block;
    for (int done = 0; done + block <= total; done += block) {
        if (done == 3 * rec.rate)
            engine.start("20261218203000");
        engine.rawRing()->appendInterleaved(
            rec.frames.data() + static_cast<size_t>(done) * channels, block * channels * 2);
        engine.onData(engine.driver());
        if (done == captureAt)
            captureAverages("middle");
    }
    captureAverages("end");
    engine.stop();
    engine.stopAcquisition();

    const TResultSet& r = *study.m_results;
    for (int c = 0; c < channels; ++c) {
        std::vector<double> level, slope;
        for (int i = 0; i < r.m_STLevelTrend[c]->count(); ++i) {
            level.push_back(r.m_STLevelTrend[c]->y(i));
            slope.push_back(r.m_STSlopeTrend[c]->y(i));
        }
        out.push_back({ "ST level trend " + rec.names[size_t(c)], level });
        out.push_back({ "ST slope trend " + rec.names[size_t(c)], slope });
        out.push_back({ "ST per stage " + rec.names[size_t(c)],
            { r.m_STLevelPerStage[c]->at(0), r.m_STSlopePerStage[c]->at(0),
                r.m_STLevelPerStage[c]->at(1), r.m_STSlopePerStage[c]->at(1) } });
    }
    for (int c = 0; c < channels; ++c) {
        const TVector v = engine.averageBeat()->referenceAverage(c);
        out.push_back({ "stored reference " + rec.names[size_t(c)],
            std::vector<double>(v.values(), v.values() + v.count()) });
    }
    study.m_beatFile->flush();
    study.m_ecgFile->flush();
    // Hashes split in 32-bit halves: exact as doubles.
    for (const char* ext : { ".vxbeats", ".vxecg" }) {
        const std::string bytes = fileBytes(base + ext);
        const uint64_t h = fnv1a(bytes);
        out.push_back({ std::string("file ") + ext,
            { double(bytes.size()), double(h >> 32), double(h & 0xffffffffu) } });
    }
    return out;
}

void writeReference(const std::string& path, const std::vector<Series>& series)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    for (const Series& s : series) {
        std::fprintf(f, "%s\n%zu", s.name.c_str(), s.values.size());
        for (double v : s.values)
            std::fprintf(f, " %.17g", v);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

std::vector<Series> readReference(const std::string& path)
{
    std::vector<Series> out;
    std::ifstream in(path);
    std::string name;
    while (std::getline(in, name)) {
        std::string line;
        std::getline(in, line);
        std::istringstream values(line);
        size_t n = 0;
        values >> n;
        Series s { name, std::vector<double>(n) };
        for (double& v : s.values)
            values >> v;
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace

// Error relative to each series' own scale: a sample near zero of an average
// beat is judged against the beat's amplitude, not against itself.
TEST(TEcgAnalyzerReference, ResultsMatchTheStoredReference)
{
    struct Case
    {
        const char* name;
        Recording (*recording)();
    };
    const Case cases[] = {
        { "ptb-s0010_re", ptbRecord },
        { "synthetic-90-170bpm", fastSynthetic },
    };
    std::string missing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording rec = c.recording();
        if (rec.frames.empty()) {
            missing += std::string(missing.empty() ? "" : ", ") + c.name;
            continue;
        }
        QTemporaryDir dir;
        const std::vector<Series> now = runEngine(rec, dir.path().toStdString());
        const std::string path = std::string(TEST_DATA "/engine-reference/") + c.name + ".txt";
        if (std::getenv("VX_WRITE_REFERENCE")) {
            writeReference(path, now);
            continue;
        }
        const std::vector<Series> ref = readReference(path);
        ASSERT_EQ(ref.size(), now.size()) << path;
        for (size_t i = 0; i < ref.size(); ++i) {
            ASSERT_EQ(ref[i].name, now[i].name);
            ASSERT_EQ(ref[i].values.size(), now[i].values.size()) << ref[i].name;
            double scale = 0.0;
            for (double v : ref[i].values)
                scale = std::max(scale, std::fabs(v));
            const bool exact = ref[i].name.rfind("file ", 0) == 0;
            for (size_t k = 0; k < ref[i].values.size(); ++k) {
                if (exact)
                    ASSERT_EQ(ref[i].values[k], now[i].values[k]) << ref[i].name;
                else
                    ASSERT_NEAR(ref[i].values[k], now[i].values[k], 1e-9 * scale)
                        << ref[i].name << " [" << k << "]";
            }
        }
    }
    if (!missing.empty())
        GTEST_SKIP() << "development record not found (" << missing
                     << " under " PHYSIONET_DIR "); the other cases were compared";
}
