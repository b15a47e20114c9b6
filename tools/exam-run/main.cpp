// exam-run: runs the examination engine without windows, from a replayed
// recording to the study files and the stress results. A development tool.
//
//   exam-run [--file F --channels N --rate R | --wfdb RECORD] [--realtime]
//            [--protocol NAME | --short]
//            [--duration S] [--leads II,V5] [--root DIR]
//   exam-run --bench [--seconds S] [--file F ...]
//
// The recording is the demo file unless --file names a raw one (interleaved
// int16 frames of device codes) or --wfdb a record whose first signals are the
// standard leads in device order (LUDB, PTB), converted to codes. It is replayed
// as fast as the engine takes it, or in real time through the demo device
// with --realtime. The study is created through the store in a temporary data
// root (kept, its paths printed) or in --root. Loads go to a recording stand-in
// for the treadmill or ergometer, whose calls are printed; blood pressures are
// entered by a fixed schedule once a stage has 15 s or less left.
#include "TBeatFile.h"
#include "TChannel.h"
#include "TDemoAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TEquipmentDriver.h"
#include "TExamSetup.h"
#include "TLocalStudyStorage.h"
#include "TMonitorListener.h"
#include "TProtocol.h"
#include "TQtAcqDriver.h"
#include "TReplayAcqDevice.h"
#include "TResultSet.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TWfdbRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Command-line settings with their defaults. convertRecord overwrites channels and rate when a
// WFDB record is used.
struct Options
{
    std::string file = VX_DEMO_RECORDING;
    std::string wfdb;
    int channels = 14;
    int rate = 500;
    bool realtime = false;
    bool bench = false;
    bool shortProtocol = false;
    std::string protocol = "Bruce";
    double duration = 0.0; // recording seconds; 0: the whole protocol
    double benchSeconds = 600.0;
    std::string leads = "II,V2,V5";
    std::string root;
};

// Ends the process with status 2. Callers rely on it not returning: the value lambda in parse has
// nothing to return after it.
[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr, "exam-run: %s\n", why);
    std::fprintf(stderr,
        "usage: exam-run [--file F --channels N --rate R] [--realtime] [--protocol NAME | "
        "--short]\n"
        "                [--duration S] [--leads II,V5] [--root DIR]\n"
        "       exam-run --bench [--seconds S] [--file F --channels N --rate R]\n");
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the loop past it, so it must be called just once per
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--file")
            o.file = value();
        else if (a == "--wfdb")
            o.wfdb = value();
        else if (a == "--channels")
            o.channels = std::atoi(value().c_str());
        else if (a == "--rate")
            o.rate = std::atoi(value().c_str());
        else if (a == "--realtime")
            o.realtime = true;
        else if (a == "--bench")
            o.bench = true;
        else if (a == "--short")
            o.shortProtocol = true;
        else if (a == "--protocol")
            o.protocol = value();
        else if (a == "--duration")
            o.duration = std::atof(value().c_str());
        else if (a == "--seconds")
            o.benchSeconds = std::atof(value().c_str());
        else if (a == "--leads")
            o.leads = value();
        else if (a == "--root")
            o.root = value();
        else
            usage(("unknown option " + a).c_str());
    }
    // atoi yields 0 for text that is not a number, so such input is refused here too.
    if (o.channels < 1 || o.channels > 14 || o.rate < 250)
        usage("need 1 to 14 channels and a rate of at least 250");
    return o;
}

// The record's leads that follow the device table from its start, as device
// codes of +-fullScale mV over 16 bits; channels and rate come back in o.
std::vector<int16_t> convertRecord(Options& o, double fullScale)
{
    const TWfdbRecord record(o.wfdb);
    int channels = 0;
    // Counts how many leading signals match the device table. The first mismatch ends the count,
    // and later signals are ignored even if their names would fit, because a channel's position
    // decides which lead it is.
    while (channels < static_cast<int>(record.channels().size()) && channels < 14) {
        std::string name = record.channels()[static_cast<size_t>(channels)].name;
        std::string wanted = acqChannelTable[channels];
        // Both names are lowered, so "AVR" and "aVR" match. The cast matters because tolower is
        // undefined for negative char values.
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : wanted)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name != wanted)
            break;
        ++channels;
    }
    const int rate = static_cast<int>(std::lround(record.samplingRate()));
    if (channels == 0 || (rate != 500 && rate != 1000))
        throw std::runtime_error(
            "the record needs leads in the order I, II, III, ... and 500 or 1000 samples/s");
    std::vector<int16_t> frames(static_cast<size_t>(record.frameCount()) * channels);
    // With 300 mV full scale this is about 109.2 codes per mV, so 1 mV becomes 109.
    const double codesPerMv = 65536.0 / (2.0 * fullScale);
    // Clamping prevents wrap-around at the edge: +300 mV would be code 32768, which does not fit
    // in 16 bits and becomes 32767.
    for (long f = 0; f < record.frameCount(); ++f)
        for (int c = 0; c < channels; ++c)
            frames[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(
                std::clamp(std::lround(record.physical(c, f) * codesPerMv), -32768L, 32767L));
    // Handed back so that the caller builds the replay device with the record's layout instead of
    // the command line's.
    o.channels = channels;
    o.rate = rate;
    return frames;
}

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of the whole process, so work done on other threads is included.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Stands in for the treadmill or ergometer: keeps every call.
class TLoggingEquipment : public TEquipmentDriver
{
public:
    // In call order; runExam prints them after the run.
    std::vector<std::string> calls;

    bool isAvailable() override { return true; }
    bool start() override { return log("start"); }
    bool stop() override { return log("stop"); }
    bool apply() override { return log("apply"); }
    bool setValue(const char* name, double value) override
    {
        char text[64];
        // A speed of 2.7 is kept as "speed=2.7"; a text longer than the buffer is cut, not
        // overrun.
        std::snprintf(text, sizeof text, "%s=%.1f", name, value);
        return log(text);
    }

private:
    // Reports success for every call, so the engine sees equipment that accepts each command.
    bool log(const std::string& text)
    {
        calls.push_back(text);
        return true;
    }
};

// One rest, two exercise and one recovery stage of 20 s each: 80 s in all, long enough for each
// stage to reach the blood pressure entry at 15 s left.
TProtocol shortProtocol()
{
    TProtocol p;
    p.m_name = "Short test";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 20, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 20, 2.7, 10.0);
    p.addTreadmillStage(TStage::Exercise, 20, 4.0, 12.0);
    p.addTreadmillStage(TStage::Recovery, 20, 0.0, 0.0);
    return p;
}

// The patient; the set-up adds the device's recording format.
TStudyInfo studyInfo(const std::string& protocol)
{
    // The fixed values make the study's details the same on each run; only the protocol name
    // varies.
    TStudyInfo info;
    info.studyType = "stress";
    info.studyDateTime = "20261218203000";
    info.firstName = "Exam";
    info.lastName = "Run";
    info.weight = "70";
    info.protocolName = protocol;
    return info;
}

std::vector<int> leadIndexes(const std::string& text, TSignal* signal)
{
    // Follows the order of the text, not of the channels. Names must match exactly, including case
    // and spaces: "II, V5" finds only II, because the second name keeps its leading space. Unknown
    // names are skipped silently.
    std::vector<int> leads;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ','))
        for (int c = 0; c < signal->channelCount(); ++c)
            if (name == signal->channel(c)->name())
                leads.push_back(c);
    return leads;
}

// The stress monitor's part: blood pressures by schedule, the stop at the
// end of the plan, the store saving at each stage close.
class TRunMonitor : public TMonitorListener
{
public:
    // All pointers are borrowed and must outlive the monitor; replay is null when the demo device
    // is used.
    TRunMonitor(TEcgAnalyzer* engine, TReplayAcqDevice* replay, TStudyStorage* store, TStudy* study,
        double warmup, double stopAt)
        : m_engine(engine)
        , m_replay(replay)
        , m_store(store)
        , m_study(study)
        , m_warmup(warmup)
        , m_stopAt(stopAt)
    {
    }

    // Set when the engine reports the end; runExam's event loop waits for it.
    bool done = false;
    std::vector<std::string> errors;
    int bpEntries = 0;

    void onData() override
    {
        // Done before every early return, since the replay device offers only one second of frames
        // beyond the confirmed count. Without this the signal would dry up during the warm-up.
        if (m_replay)
            m_replay->confirm(m_engine->rawRing()->length());
        if (done)
            return;
        TSignal* ring = m_engine->rawRing();
        // Recording begins only when the ring holds the warm-up time, so the engine has already
        // seen some signal by then.
        if (!m_engine->isRecording()) {
            if (ring->duration() >= m_warmup)
                m_engine->start("20261218203000");
            return;
        }
        const double now = m_engine->recordingTime();
        const TProtocol* plan = m_engine->plannedProtocol();
        const int stage = m_engine->stageIndex();
        // In a 20 s stage that began at 20 s, a time of 25 s leaves 15 s, which is when the entry
        // becomes due.
        const double left = plan->stage(stage).duration() - (now - m_engine->stageStartTime());
        if (left <= 15.0 && m_bpStage != stage && now < m_stopAt) {
            // Remembered so that later data blocks in the same stage do not enter a second
            // pressure.
            m_bpStage = stage;
            // A rise with the load and a fall in recovery.
            const int phase = plan->stage(stage).phase();
            // The short protocol gets 120/80, 132/82, 144/84 and then 150/80. Each further
            // recovery stage lowers the systolic value by 10.
            const int sys
                = phase == TStage::Recovery ? 150 - 10 * m_recoveryEntries++ : 120 + 12 * stage;
            m_engine->setBloodPressure(sys, 80 + 2 * (phase == TStage::Exercise ? stage : 0), now);
            ++bpEntries;
        }
        // Only asks for the end; the flag that releases the event loop is set in onFinished.
        if (now >= m_stopAt)
            m_engine->stop();
    }
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override { }
    void onStageResults() override
    {
        // Written from a snapshot off this thread, as the monitor window saves.
        m_store->saveStudyInBackground(m_study, [this](const std::string& error) {
            // The callback uses this monitor, so the monitor must stay alive until the store has
            // finished its saves; runExam waits for them before leaving the scope.
            if (!error.empty())
                errors.push_back(error);
        });
    }
    void onFinished() override { done = true; }
    void onError(const char* message) override
    {
        // Kept as a copy as well as printed, because any stored error makes the exit status 1.
        errors.push_back(message);
        std::fprintf(stderr, "exam-run: engine error: %s\n", message);
    }

private:
    TEcgAnalyzer* m_engine;
    TReplayAcqDevice* m_replay;
    TStudyStorage* m_store;
    TStudy* m_study;
    double m_warmup;
    double m_stopAt;
    // No stage has this index, so the first stage can get its entry.
    int m_bpStage = -1;
    int m_recoveryEntries = 0;
};

// Prints one row per stage performed, then maxima and trends. The planned protocol supplies the
// kind of load, while stage times and loads come from the performed one, which may be shorter if
// the run was stopped early.
void printResults(TEcgAnalyzer& engine, const TStudy& study, const std::string& leadsText)
{
    const TProtocol* plan = engine.plannedProtocol();
    const TProtocol* done = engine.performedProtocol();
    const TResultSet& r = *study.m_results;
    // These are channel indexes of the study's ECG file; the ST results are looked up with the
    // same numbers.
    const std::vector<int> leads = leadIndexes(leadsText, study.m_ecgFile.get());
    static const char* const phases[] = { "rest", "exercise", "recovery" };
    std::printf("\nProtocol \"%s\": %d stages performed, %.1f s recorded\n", done->m_name.c_str(),
        done->stageCount(), engine.recordingTime());
    std::printf("stage phase     start    dur(s) load          HR  sys/dia     DP   METS");
    for (int lead : leads)
        std::printf("  ST %-4s mV  mV/s", study.m_ecgFile->channel(lead)->name());
    std::printf("\n");
    for (int k = 0; k < done->stageCount(); ++k) {
        const TStage& s = done->stage(k);
        char load[32];
        if (plan->type() == TProtocol::Ergometer)
            std::snprintf(load, sizeof load, "%.0f W", s.value("workload", "watts"));
        else
            std::snprintf(load, sizeof load, "%.1f km/h %2.0f%%", s.value("speed", "km/h"),
                s.value("incline", "%"));
        // Stages are numbered from 1 for the reader. The clamp keeps an unexpected phase value
        // inside the table of three names.
        std::printf("%5d %-9s %6.1f %8.1f %-13s %3.0f  %3.0f/%-3.0f %6.0f %6.3f", k + 1,
            phases[std::clamp(s.phase(), 0, 2)], done->stageStartTime(k), s.duration(), load,
            r.m_BPMPerStage->at(k), r.m_sysBPPerStage->at(k), r.m_diaBPPerStage->at(k),
            r.m_DPPerStage->at(k), r.m_METSPerStage->at(k));
        for (int lead : leads)
            std::printf("  %10.3f %5.2f", r.m_STLevelPerStage[lead]->at(k),
                r.m_STSlopePerStage[lead]->at(k));
        std::printf("\n");
    }
    std::printf("\nMaxima: HR %.0f bpm, systolic %.0f, diastolic %.0f mmHg, DP %.0f, METS %.3f, "
                "VO2 %.2f ml/kg/min\n",
        r.m_maxBPM->m_value, r.m_maxSysBP->m_value, r.m_maxDiaBP->m_value, r.m_maxDP->m_value,
        r.m_maxMETS->m_value, r.m_maxVO2->m_value);
    std::printf("Trends: %d heart-rate, %d METS, %d blood-pressure points; %d beats stored\n",
        r.m_BPMTrend->count(), r.m_METSTrend->count(), r.m_sysBPTrend->count(),
        study.m_beatFile->count());
}

// Takes the options by value because convertRecord changes them. Sets up store, device and study,
// runs the engine until the monitor is done, prints the results and then closes everything in
// reverse dependency order.
int runExam(Options o)
{
    std::unique_ptr<QTemporaryDir> temp;
    QString root = QString::fromStdString(o.root);
    if (root.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/exam-run-XXXXXX");
        temp->setAutoRemove(false); // the files are the run's output
        root = temp->path();
    }
    TLocalStudyStorage store(root);
    // A global pointer to a local object, so it is cleared again before this function returns.
    studyStorage = &store;

    auto protocol = std::make_unique<TProtocol>();
    if (o.shortProtocol)
        *protocol = shortProtocol();
    else if (!store.getProtocol(o.protocol.c_str(), *protocol))
        usage(("no protocol named " + o.protocol).c_str());

    const double fullScale = 300.0;
    std::unique_ptr<TAcqDevice> device;
    // Stays null for the real-time device, which needs no confirmation from the monitor.
    TReplayAcqDevice* replay = nullptr;
    if (!o.wfdb.empty()) {
        std::vector<int16_t> frames = convertRecord(o, fullScale); // sets channels and rate
        auto r
            = std::make_unique<TReplayAcqDevice>(std::move(frames), o.channels, o.rate, fullScale);
        // Taken before ownership moves on, first to device and then to the exam; it may be used
        // only until exam.release().
        replay = r.get();
        device = std::move(r);
    } else if (o.realtime) {
        device = std::make_unique<TDemoAcqDevice>(
            o.file.c_str(), o.channels, o.rate, 2, 16, fullScale, 0, acqAllChannelsMask);
    } else {
        auto r = std::make_unique<TReplayAcqDevice>(o.file, o.channels, o.rate, fullScale);
        replay = r.get();
        device = std::move(r);
    }

    TExamSetup exam(std::move(device));
    // Has to stay in scope to the end, because its baseFilename gives the paths printed there.
    TStudyInfo info = studyInfo(protocol->m_name);
    TStudy* study = exam.createStudy(store, info);
    study->setProperty("patient/weight", "70");
    // Read now because the protocol is moved into the exam on the next line, leaving this pointer
    // empty.
    const double planned = protocol->totalDuration();
    exam.setProtocol(std::move(protocol));
    auto logging = std::make_unique<TLoggingEquipment>();
    // Moving the unique_ptr does not move the object, so the reference still holds; the calls are
    // printed before exam.release() gives the equipment up.
    const TLoggingEquipment& equipment = *logging;
    exam.setEquipment(std::move(logging));
    // Counted in recording time, so the three-second warm-up comes on top: --duration 30 replays
    // about 33 s of signal.
    const double stopAt = o.duration > 0.0 ? o.duration : planned;

    int exitCode = 0;
    {
        // The engine lives only in this block, so it is gone before exam.release() takes away the
        // device, protocol and equipment it works with.
        const std::unique_ptr<TEcgAnalyzer> run = exam.createEngine();
        TEcgAnalyzer& engine = *run;
        engine.rebuildFilters(true, true, true);
        // Declared after the engine and so destroyed before it.
        TRunMonitor monitor(&engine, replay, &store, study, 3.0, stopAt);
        engine.addListener(&monitor);

        QElapsedTimer wall;
        wall.start();
        // Both clocks start after the set-up, so loading the recording and creating the study are
        // not part of the reported cost.
        const double cpu0 = cpuSeconds();
        engine.startAcquisition();
        // Callbacks run from the event queue while this loop turns. WaitForMoreEvents lets the
        // thread sleep in between, so waiting does not add to the CPU figure.
        while (!monitor.done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        engine.stopAcquisition();
        // Measured before waiting for the saves, so the final wait is left out, while CPU time
        // spent on saves during the run is counted.
        const double seconds = wall.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        store.waitForSaves(); // its outcome goes to the monitor, still alive here

        printResults(engine, *study, o.leads);
        std::printf("Blood pressures entered: %d\n", monitor.bpEntries);
        std::printf("Equipment calls:");
        for (const std::string& c : equipment.calls)
            std::printf(" %s", c.c_str());
        std::printf("\n");
        const double acquired = engine.rawRing()->duration();
        // Acquired signal includes the warm-up: 83 s of signal in 10 s of wall time prints as
        // 8.3x.
        std::printf("Run: %.1f s of signal in %.2f s wall, %.2f s CPU (%.1f%% of one core), "
                    "%.1fx real time\n",
            acquired, seconds, cpu, 100.0 * cpu / seconds, acquired / seconds);
        // Examined only after the wait above, since a background save can still add an error until
        // then.
        if (!monitor.errors.empty())
            exitCode = 1;
        engine.removeListener(&monitor);
    }
    exam.release(); // the equipment, the device and the protocol; the study stays open
    // A last save on this thread, after the engine has gone, covers what changed since the last
    // stage close.
    store.saveStudy(study);
    const std::string base = root.toStdString() + "/" + info.baseFilename;
    std::printf("Files:\n  %s.vxstudy\n  %s.vxecg (%d frames)\n  %s.vxbeats\n", base.c_str(),
        base.c_str(), study->m_ecgFile->length(), base.c_str());
    // Comes after the print, which still reads the frame count from the study.
    store.closeStudy(study);
    studyStorage = nullptr;
    return exitCode;
}

// The engine's own cost: blocks of 100 ms go straight into the raw ring and
// the data handler, recording to a study and every display filter on.
int runBench(const Options& o)
{
    // Removed with its contents when the function returns, unlike the exam's root. Declared first
    // so that it outlives the store that writes into it.
    QTemporaryDir temp;
    TLocalStudyStorage store(temp.path());
    auto protocol = std::make_unique<TProtocol>();
    store.getProtocol("Bruce", *protocol);
    const double fullScale = 300.0;
    auto replay = std::make_unique<TReplayAcqDevice>(o.file, o.channels, o.rate, fullScale);
    // Still valid after the move below, because the exam takes over the same object; used here
    // only for its frames, not as a live device.
    const TReplayAcqDevice& device = *replay;
    TExamSetup exam(std::move(replay));
    TStudyInfo info = studyInfo(protocol->m_name);
    TStudy* study = exam.createStudy(store, info);
    exam.setProtocol(std::move(protocol));
    exam.setEquipment(std::make_unique<TLoggingEquipment>());

    double total = 0.0;
    double worst = 0.0;
    double seconds = 0.0;
    int blocks = 0;
    {
        const std::unique_ptr<TEcgAnalyzer> run = exam.createEngine();
        TEcgAnalyzer& engine = *run;
        engine.rebuildFilters(true, true, true);
        TShortRingSignal* ring = engine.rawRing();
        // 50 frames at 500 samples/s.
        const int block = o.rate / 10;
        const std::vector<int16_t>& frames = device.frames();
        std::vector<int16_t> buffer(static_cast<size_t>(block) * o.channels);
        engine.startAcquisition();
        engine.driver()->stop(); // the bench feeds the ring itself, on this thread only
        // The default 600 s at 500 samples/s are 300000 frames, or 6000 blocks.
        const long need = static_cast<long>(o.benchSeconds * o.rate);
        for (long done = 0; done < need; done += block) {
            // Wraps per frame, so a recording shorter than the bench is repeated and a block may
            // span its end and start. Filling the buffer happens before the clock starts and is
            // not charged to the engine.
            for (int k = 0; k < block; ++k)
                std::memcpy(&buffer[static_cast<size_t>(k) * o.channels],
                    &frames[static_cast<size_t>((done + k) % device.fileFrames()) * o.channels],
                    2 * static_cast<size_t>(o.channels));
            const auto t0 = std::chrono::steady_clock::now();
            // The samples must be in the ring before the handler is called, since the handler is
            // given only the driver. The length is in bytes, two per sample.
            ring->appendInterleaved(buffer.data(), static_cast<int>(buffer.size() * 2));
            engine.onData(engine.driver());
            if (done == 3L * o.rate)
                engine.start("20261218203000");
            const double dt
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += dt;
            // Kept beside the sum because a single slow block would disappear in the mean.
            worst = std::max(worst, dt);
            ++blocks;
        }
        // Read while the engine, which provides the ring, still exists.
        seconds = ring->duration();
        engine.stop();
        engine.stopAcquisition();
    }
    // Placed after the block for the same reason as in runExam: the engine must be gone first.
    exam.release();
    store.closeStudy(study);
    std::printf(
        "%d blocks of 100 ms, %d channels at %d samples/s, recording, all display filters\n",
        blocks, o.channels, o.rate);
    std::printf("signal: %.1f s, engine time: %.3f s, mean block: %.3f ms, worst block: %.3f ms\n",
        seconds, total, 1000.0 * total / blocks, 1000.0 * worst);
    // Signal time over engine time only: 600 s handled in 6 s gives 100.
    std::printf("real-time factor: %.1f\n", seconds / total);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before runExam processes events.
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    try {
        // The result becomes the exit status: runExam gives 1 if the monitor kept errors.
        // Exceptions also end with 1, while usage errors leave with 2.
        return o.bench ? runBench(o) : runExam(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exam-run: %s\n", e.what());
        return 1;
    }
}
