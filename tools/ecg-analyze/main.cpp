// ecg-analyze: runs the live analysis chain on a recording and scores the
// beats against reference annotations. A development tool.
//
//   ecg-analyze --wfdb RECORD [--beats OUT.csv] [--wfdb RECORD2 ...]
//   ecg-analyze --raw FILE --channels N --rate R [--lsb-uv U] [--beats OUT.csv]
//
// Common options: --block S (block length, default 0.1 s), --duration S (only
// the first S seconds), --check-block S (run again in blocks of S seconds and
// require the same beats within one sample), --min-se P and --min-ppv P (exit
// status 1 when the total falls below).
#include "TAnalysisChain.h"
#include "TBeatScorer.h"
#include "TDeviceFrames.h"
#include "TIntervalReport.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Frames per second that both loaders ask TDeviceFrames for, whatever the input's own rate; times
// in this tool are frame counts divided by it.
constexpr int kDeviceRate = 500;
// One code step is therefore 600 / 65536, about 0.0092 mV.
constexpr double kFullScale = 300.0; // mV, 16-bit codes over +-300
// 4 ms, the unit in which compareBeats measures shifts.
constexpr double kAnalysisPeriod = 1.0 / 250.0;

// One recording named on the command line, with the options that followed it. A non-empty wfdb
// selects loadWfdb, otherwise raw is read and channels and rate must be given.
struct Input
{
    std::string wfdb;
    std::string raw;
    int channels = 0;
    int rate = 0;
    double lsbUv = 0.0; // 0: raw samples are device codes already
    std::string beatsOut;
};

// A loaded recording ready for analyse(). It can be moved but not copied, because it owns its
// frames.
struct Recording
{
    std::string name;
    int channels = 0;
    std::vector<std::string> names;
    std::unique_ptr<TDeviceFrames> frames; // made while the analysis reads them
    long frameCount = 0;
    bool hasReference = false;
    std::vector<double> reference; // beat times, s
    std::vector<TBeatScorer::Span> excluded;
};

// At most limit seconds of frames; all of them when limit is 0.
long frameLimit(double limit)
{
    // A limit of 10 s gives 5000 frames. The cap keeps a huge limit within the range of a 64-bit
    // long before the cast, and -1 stands for no limit.
    return limit > 0.0 ? static_cast<long>(std::min(limit * kDeviceRate, 1e15)) : -1;
}

Recording loadWfdb(const std::string& path, double limit)
{
    // Held by a shared pointer because the frame source receives it too, while the annotations are
    // still read from it here.
    const auto record = std::make_shared<const TWfdbRecord>(path);
    Recording rec;
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    rec.name = path.substr(path.find_last_of('/') + 1);
    rec.channels = static_cast<int>(record->channels().size());
    for (const TWfdbRecord::Channel& ch : record->channels())
        rec.names.push_back(ch.name);
    rec.frames = TDeviceFrames::fromRecord(record, kDeviceRate, frameLimit(limit), kFullScale);
    rec.frameCount = rec.frames->frameCount();

    // A missing .atr file is not an error: the recording is still analysed, but hasReference stays
    // false and nothing is scored.
    std::ifstream probe(path + ".atr");
    if (probe) {
        rec.hasReference = true;
        // Negative while no flutter episode is open. A second onset inside an open episode is
        // ignored, so the span keeps its earliest start.
        double flutterStart = -1.0;
        for (const TWfdbRecord::Annotation& a : record->readAnnotations("atr")) {
            // Annotation positions count samples at the record's own rate, not kDeviceRate: sample
            // 720 at 360 samples/s is 2.0 s.
            const double t = a.sample / record->samplingRate();
            if (TWfdbRecord::isBeatCode(a.code)) {
                rec.reference.push_back(t);
            } else if (a.code == 32 && flutterStart < 0.0) { // '[' flutter onset
                flutterStart = t;
            } else if (a.code == 33 && flutterStart >= 0.0) { // ']' flutter end
                rec.excluded.push_back({ flutterStart, t });
                flutterStart = -1.0;
            }
        }
        // An episode still open at the last annotation excludes everything up to the end of the
        // recording.
        if (flutterStart >= 0.0)
            rec.excluded.push_back({ flutterStart, 1e300 });
        std::sort(rec.reference.begin(), rec.reference.end());
    }
    return rec;
}

Recording loadRaw(const Input& in, double limit)
{
    // Checked before the frame count is worked out below, which divides by the channel count.
    if (in.channels < 1 || in.channels > 16)
        throw std::runtime_error("--channels must be 1 to 16");
    if (in.rate < 1)
        throw std::runtime_error("--rate must be positive");
    std::ifstream file(in.raw, std::ios::binary);
    if (!file)
        throw std::runtime_error(in.raw + ": cannot open file");
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    // Shared so that the source lambda, which captures it by value, keeps the samples alive after
    // this function returns. A failed tellg gives a negative size, treated as zero bytes.
    auto bytes = std::make_shared<std::vector<char>>(size > 0 ? static_cast<size_t>(size) : 0);
    if (!file.read(bytes->data(), static_cast<std::streamsize>(bytes->size())))
        throw std::runtime_error(in.raw + ": cannot read file");
    Recording rec;
    rec.name = in.raw.substr(in.raw.find_last_of('/') + 1);
    rec.channels = in.channels;
    for (int c = 0; c < in.channels; ++c)
        rec.names.push_back("ch" + std::to_string(c + 1));
    // Whole frames only: 10 bytes of a two-channel file make 2 frames, and the last 2 bytes are
    // dropped.
    const long n = static_cast<long>(bytes->size() / (2 * in.channels));
    // Values as device codes unless their step is given; either way via mV.
    const double toMv = in.lsbUv > 0.0 ? in.lsbUv / 1000.0 : 2.0 * kFullScale / 65536.0;
    const int channels = in.channels;
    // Writes one channel's values for frames from (included) to to (excluded) in mV, picking them
    // out of the interleaved bytes.
    auto source = [bytes, channels, toMv](int c, long from, long to, double* mv) {
        const char* data = bytes->data();
        for (long t = from; t < to; ++t) {
            const size_t at = 2 * (static_cast<size_t>(t) * channels + c);
            // Assembled low byte first, so the result does not depend on the host's byte order.
            // The casts to uint8_t stop a negative char from spreading its sign into the high
            // byte.
            const int16_t v = static_cast<int16_t>(
                static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8));
            *mv++ = v * toMv;
        }
    };
    rec.frames = std::make_unique<TDeviceFrames>(
        rec.channels, n, in.rate, kDeviceRate, frameLimit(limit), kFullScale, source);
    // Taken from the converted frames rather than from n, which counts frames at the input rate
    // and ignores the limit.
    rec.frameCount = rec.frames->frameCount();
    return rec;
}

// Builds a fresh chain for each call, so the same recording can be analysed again with another
// block length and no state carries over.
std::vector<TAnalysisChain::Beat> analyse(const Recording& rec, double blockSeconds)
{
    TAnalysisChain chain(rec.channels, kDeviceRate, kFullScale, rec.names);
    // 0.1 s makes blocks of 50 frames. At least one frame is taken, otherwise a tiny block length
    // would round to 0 and the loop would not advance.
    const long block = std::max(1L, std::lround(blockSeconds * kDeviceRate));
    for (long t = 0; t < rec.frameCount; t += block) {
        const long n = std::min(block, rec.frameCount - t);
        // The count asked for is measured from the start of the recording, not from t, and the
        // pointer refers to frame 0; hence the offset in the next call.
        const int16_t* frames = rec.frames->waitFor(t + n);
        chain.feed(frames + t * rec.channels, static_cast<int>(n));
    }
    // Tells the chain that no more input comes; the beats are collected only after this.
    chain.finish();
    return chain.beats();
}

void writeCsv(const std::string& path, const std::vector<TAnalysisChain::Beat>& beats)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error(path + ": cannot create file");
    std::fprintf(f, "time_s,status\n");
    for (const TAnalysisChain::Beat& b : beats)
        std::fprintf(f, "%.4f,%d\n", b.time, b.status);
    // Output is buffered, so a full disk may show only when the file is closed.
    if (std::fclose(f) != 0)
        throw std::runtime_error(path + ": write failed");
}

// Same beats within one analysis sample, same statuses; the largest shift in samples or -1.
double compareBeats(
    const std::vector<TAnalysisChain::Beat>& a, const std::vector<TAnalysisChain::Beat>& b)
{
    // Beats are compared pairwise by index, which means nothing once the counts differ.
    if (a.size() != b.size())
        return -1.0;
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        // A beat moved by 4 ms gives a shift of 1 and passes; 8 ms gives 2 and fails. The small
        // margin absorbs rounding in the division.
        const double shift = std::fabs(a[i].time - b[i].time) / kAnalysisPeriod;
        if (shift > 1.0 + 1e-6 || a[i].status != b[i].status)
            return -1.0;
        worst = std::max(worst, shift);
    }
    return worst;
}

double numberArg(const char* option, const char* text)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be consumed, so "12x" is refused, as are "inf" and "nan", which strtod
    // itself accepts.
    if (!end || *end != '\0' || !std::isfinite(v))
        throw std::runtime_error(std::string(option) + ": not a number: " + text);
    return v;
}

void usage()
{
    std::fprintf(stderr,
        "usage: ecg-analyze --wfdb RECORD [--beats OUT.csv] [--wfdb RECORD ...]\n"
        "       ecg-analyze --raw FILE --channels N --rate R [--lsb-uv U] [--beats OUT.csv]\n"
        "options: --block S  --duration S  --check-block S  --min-se P  --min-ppv P\n"
        "         --intervals (per lead: the average beat's points and intervals)\n");
}

} // namespace

// Parses all options first, then loads, analyses and reports one recording after another. Exit
// status 0 means every requested check passed, 1 that a block check or a floor failed, 2 a usage
// error or an exception.
int main(int argc, char** argv)
{
    try {
        std::vector<Input> inputs;
        double blockSeconds = 0.1;
        double limit = 0.0;
        double checkBlock = 0.0;
        // Negative means no floor was asked for.
        double minSe = -1.0;
        double minPpv = -1.0;
        bool intervals = false;
        TIntervalReport intervalReport;
        for (int i = 1; i < argc; ++i) {
            const std::string opt = argv[i];
            if (opt == "-h" || opt == "--help") {
                usage();
                return 0;
            }
            // Takes no value, so it is handled before the test for a missing one.
            if (opt == "--intervals") {
                intervals = true;
                continue;
            }
            if (i + 1 >= argc) {
                usage();
                throw std::runtime_error(opt + ": missing value");
            }
            const char* value = argv[++i];
            // Per-recording options go to the latest --wfdb or --raw, so they must come after it;
            // --block, --duration and the floors hold for the whole run wherever they stand.
            auto current = [&]() -> Input& {
                if (inputs.empty())
                    throw std::runtime_error(opt + " must follow --wfdb or --raw");
                return inputs.back();
            };
            if (opt == "--wfdb") {
                inputs.push_back({});
                inputs.back().wfdb = value;
            } else if (opt == "--raw") {
                inputs.push_back({});
                inputs.back().raw = value;
            } else if (opt == "--channels") {
                // The index has already moved on to the value, so the option's name is one place
                // back.
                current().channels = static_cast<int>(numberArg(argv[i - 1], value));
            } else if (opt == "--rate") {
                current().rate = static_cast<int>(numberArg(argv[i - 1], value));
            } else if (opt == "--lsb-uv") {
                current().lsbUv = numberArg(argv[i - 1], value);
            } else if (opt == "--beats") {
                current().beatsOut = value;
            } else if (opt == "--block") {
                blockSeconds = numberArg(argv[i - 1], value);
            } else if (opt == "--duration") {
                limit = numberArg(argv[i - 1], value);
            } else if (opt == "--check-block") {
                checkBlock = numberArg(argv[i - 1], value);
            } else if (opt == "--min-se") {
                minSe = numberArg(argv[i - 1], value);
            } else if (opt == "--min-ppv") {
                minPpv = numberArg(argv[i - 1], value);
            } else {
                usage();
                throw std::runtime_error("unknown option " + opt);
            }
        }
        if (inputs.empty()) {
            usage();
            return 2;
        }
        if (blockSeconds <= 0.0 || blockSeconds > 5.0)
            throw std::runtime_error("--block must be above 0 and at most 5 s");

        bool ok = true;
        bool anyReference = false;
        // Sums the counts of all scored recordings, so a long recording weighs more in the final
        // figures than a short one.
        TBeatScorer::Result total;
        for (const Input& in : inputs) {
            const Recording rec = in.wfdb.empty() ? loadRaw(in, limit) : loadWfdb(in.wfdb, limit);
            if (rec.channels < 2)
                throw std::runtime_error(rec.name + ": the analysis needs at least two channels");
            const std::vector<TAnalysisChain::Beat> beats = analyse(rec, blockSeconds);
            if (!in.beatsOut.empty())
                writeCsv(in.beatsOut, beats);
            long normal = 0;
            std::vector<double> detections;
            for (const TAnalysisChain::Beat& b : beats) {
                // Beats with a negative status are reported as excluded and not scored, though the
                // CSV file still lists them with their status.
                if (b.status >= 0) {
                    detections.push_back(b.time);
                    ++normal;
                }
            }
            std::printf("%s: %ld beats (%ld excluded) in %.1f s", rec.name.c_str(), normal,
                static_cast<long>(beats.size()) - normal, rec.frameCount / double(kDeviceRate));
            if (rec.hasReference) {
                TBeatScorer scorer;
                // The reference covers the whole record even when --duration shortens the
                // analysis, so the scorer is told where the analysed part ends.
                scorer.end = rec.frameCount / double(kDeviceRate);
                const TBeatScorer::Result r = scorer.score(rec.reference, rec.excluded, detections);
                total += r;
                anyReference = true;
                std::printf("  TP=%ld FN=%ld FP=%ld Se=%.2f +P=%.2f", r.tp, r.fn, r.fp,
                    r.sensitivity(), r.predictivity());
            }
            std::printf("\n");
            // For a raw recording the record path passed here is empty.
            if (intervals)
                intervalReport.run(rec.name, in.wfdb, rec.channels, rec.names, rec.frames->frames(),
                    rec.frameCount, kDeviceRate, kFullScale, blockSeconds);
            if (checkBlock > 0.0) {
                // Runs the whole analysis a second time over the same frames; only the block
                // length differs.
                const double shift = compareBeats(beats, analyse(rec, checkBlock));
                if (shift < 0.0) {
                    std::printf(
                        "%s: blocks of %g s give different beats\n", rec.name.c_str(), checkBlock);
                    ok = false;
                } else {
                    std::printf(
                        "%s: blocks of %g s give the same beats (largest shift %.0f samples)\n",
                        rec.name.c_str(), checkBlock, shift);
                }
            }
            std::fflush(stdout);
        }
        if (intervals)
            intervalReport.printTotals();
        if (anyReference) {
            if (inputs.size() > 1)
                std::printf("total: TP=%ld FN=%ld FP=%ld\n", total.tp, total.fn, total.fp);
            std::printf("Se=%.2f +P=%.2f\n", total.sensitivity(), total.predictivity());
            if ((minSe >= 0.0 && total.sensitivity() < minSe)
                || (minPpv >= 0.0 && total.predictivity() < minPpv)) {
                std::fprintf(
                    stderr, "ecg-analyze: below the floor (Se %.2f, +P %.2f)\n", minSe, minPpv);
                ok = false;
            }
        } else if (minSe >= 0.0 || minPpv >= 0.0) {
            // A floor that cannot be tested counts as a failure, so a script does not mistake a
            // run without references for a pass.
            std::fprintf(stderr, "ecg-analyze: a floor needs reference annotations\n");
            ok = false;
        }
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ecg-analyze: %s\n", e.what());
        return 2;
    }
}
