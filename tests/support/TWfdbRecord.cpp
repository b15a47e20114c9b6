/*
 * Loads a WFDB record into memory and reads its annotation files on request. The constructor runs
 * readHeader, which fills one channel per signal line, and then readSignals, which uses those
 * channels to decode the data files, trim them to one length and verify checksums. A problem found
 * on the way is thrown as an Error naming the file or signal, so a constructed record is complete.
 * physical and readAnnotations then work on the loaded state without changing it.
 */
#include "TWfdbRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

TWfdbRecord::Error fail(const std::string& where, const std::string& what)
{
    return TWfdbRecord::Error(where + ": " + what);
}

// A folder opens as a stream whose size reads as 2^63 bytes, and a pipe
// blocks the open: only a regular file has a size to go by.
void requireRegularFile(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        throw fail(path, "cannot open file");
    if (!S_ISREG(info.st_mode))
        throw fail(path, "not a regular file");
}

// Whole-token number parse; false on trailing garbage.
bool parseLong(const std::string& text, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    // For "12x" parsing stops at the x and the result is false, but out already holds 12, so
    // callers must not use it after a failure.
    return end && *end == '\0';
}

bool parseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

std::vector<std::string> splitWords(const std::string& line)
{
    // Runs of white space count as one separator, and a blank line gives no words.
    std::istringstream in(line);
    return { std::istream_iterator<std::string>(in), std::istream_iterator<std::string>() };
}

std::vector<unsigned char> readFile(const std::string& path)
{
    requireRegularFile(path);
    // Opened at the end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw fail(path, "cannot open file");
    // One read of the whole file: a 30-minute record is megabytes.
    const std::streamoff size = in.tellg();
    std::vector<unsigned char> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw fail(path, "cannot read file");
    return bytes;
}

} // namespace

TWfdbRecord::TWfdbRecord(const std::string& path)
    : m_path(path)
{
    // "data/100" gives the folder "data", and a bare "100" gives ".". Data files named in the
    // header are looked up in this folder.
    const size_t slash = path.find_last_of('/');
    m_dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    readHeader(path + ".hea");
    readSignals();
}

void TWfdbRecord::readHeader(const std::string& headerPath)
{
    requireRegularFile(headerPath);
    std::ifstream in(headerPath);
    if (!in)
        throw fail(headerPath, "cannot open file");
    // Holds only lines with content: the record line first, then the signal lines. Blank lines and
    // comments are left out, so number counts the raw lines for messages.
    std::vector<std::string> lines;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A NUL would end every name built from the line, and the message with it.
        if (line.find('\0') != std::string::npos)
            throw fail(headerPath, "NUL byte in line " + std::to_string(number));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Any white space, form feeds included: the words are split on the same set.
        const size_t first = line.find_first_not_of(" \t\f\v\r\n");
        if (first == std::string::npos || line[first] == '#')
            continue;
        lines.push_back(line.substr(first));
    }
    if (lines.empty())
        throw fail(headerPath, "empty header");

    const std::vector<std::string> rec = splitWords(lines[0]);
    if (rec.empty())
        throw fail(headerPath, "empty header");
    // A slash in the record name gives a segment count, as in "name/3".
    if (rec[0].find('/') != std::string::npos)
        throw fail(headerPath, "multi-segment records are not supported");
    long nsig = 0;
    if (rec.size() < 2 || !parseLong(rec[1], nsig) || nsig < 1)
        throw fail(headerPath, "no signals in the record line");
    if (nsig > 16)
        throw fail(headerPath, "more than 16 signals");
    if (rec.size() > 2) {
        // "360", "250/360" (counter frequency) or "360(0)" (base counter value)
        const std::string fs = rec[2].substr(0, rec[2].find_first_of("/("));
        if (!parseDouble(fs, m_rate) || m_rate <= 0.0)
            throw fail(headerPath, "bad sampling frequency '" + rec[2] + "'");
    }
    if (rec.size() > 3 && !parseLong(rec[3], m_frames))
        throw fail(headerPath, "bad sample count '" + rec[3] + "'");
    if (m_frames <= 0)
        m_frames = -1; // not known: the data file says
    // One line is taken off for the record line. Lines beyond the last signal are ignored.
    if (static_cast<long>(lines.size()) - 1 < nsig)
        throw fail(headerPath, "fewer signal lines than signals");

    for (long i = 0; i < nsig; ++i) {
        const std::vector<std::string> f = splitWords(lines[1 + i]);
        const std::string where = headerPath + " signal " + std::to_string(i);
        if (f.size() < 2)
            throw fail(where, "no format");
        Channel c;
        c.file = f[0];
        // format[xspf][:skew][+offset]
        std::string fmt = f[1];
        // The suffixes come off from the back: "212:3+512" first gives the offset 512, then loses
        // ":3", leaving "212". Cutting at the colon first would lose the offset.
        const size_t plus = fmt.find('+');
        if (plus != std::string::npos) {
            if (!parseLong(fmt.substr(plus + 1), c.byteOffset) || c.byteOffset < 0)
                throw fail(where, "bad byte offset");
            fmt.erase(plus);
        }
        const size_t colon = fmt.find(':');
        if (colon != std::string::npos)
            fmt.erase(colon); // skew: none of our records has one
        if (fmt.find('x') != std::string::npos)
            throw fail(where, "several samples per frame are not supported");
        long format = 0;
        if (!parseLong(fmt, format) || (format != 16 && format != 212))
            throw fail(where, "format '" + f[1] + "' is not supported (only 16 and 212)");
        c.format = static_cast<int>(format);

        bool hasBaseline = false;
        if (f.size() > 2) {
            // gain[(baseline)][/units]
            std::string g = f[2];
            // "200(1024)/mV" is taken apart from the end: units "mV", baseline 1024, gain 200.
            // What remains in g must be a plain number.
            const size_t unitSlash = g.find('/');
            if (unitSlash != std::string::npos) {
                c.units = g.substr(unitSlash + 1);
                g.erase(unitSlash);
            }
            const size_t paren = g.find('(');
            if (paren != std::string::npos) {
                long b = 0;
                const size_t close = g.find(')', paren);
                if (close == std::string::npos
                    || !parseLong(g.substr(paren + 1, close - paren - 1), b))
                    throw fail(where, "bad baseline");
                c.baseline = static_cast<int>(b);
                hasBaseline = true;
                g.erase(paren);
            }
            if (!parseDouble(g, c.gain))
                throw fail(where, "bad gain");
            // A gain of zero means uncalibrated in WFDB, for which 200 units is the default. It
            // also keeps physical from dividing by zero.
            if (c.gain == 0.0)
                c.gain = 200.0;
        }
        long value = 0;
        // The ADC zero stands in for the baseline only when the gain field gave none in brackets.
        if (f.size() > 4 && !hasBaseline) {
            if (!parseLong(f[4], value))
                throw fail(where, "bad ADC zero");
            c.baseline = static_cast<int>(value);
        }
        if (f.size() > 6) {
            if (!parseLong(f[6], value))
                throw fail(where, "bad checksum");
            c.hasChecksum = true;
            c.checksum = static_cast<int>(value);
        }
        // The description starts at the ninth field and may hold several words, which are joined
        // again with single spaces.
        for (size_t k = 8; k < f.size(); ++k)
            c.name += (c.name.empty() ? "" : " ") + f[k];
        if (c.name.empty())
            c.name = "sig" + std::to_string(i);
        m_channels.push_back(c);
    }
}

void TWfdbRecord::readSignals()
{
    // Signals sharing a file are interleaved frame by frame in header order.
    std::map<std::string, std::vector<int>> groups;
    // The map sorts by name, so this list keeps the files in header order.
    std::vector<std::string> order;
    for (int i = 0; i < static_cast<int>(m_channels.size()); ++i) {
        const std::string& file = m_channels[i].file;
        if (!groups.count(file))
            order.push_back(file);
        groups[file].push_back(i);
    }

    long frames = -1;
    for (const std::string& file : order) {
        const std::vector<int>& members = groups[file];
        const Channel& first = m_channels[members[0]];
        // One pass decodes all signals of a file, from one starting byte and with one sample
        // layout.
        for (int m : members) {
            if (m_channels[m].format != first.format
                || m_channels[m].byteOffset != first.byteOffset)
                throw fail(file, "signals of one file must share format and offset");
        }
        const std::string path = m_dir + "/" + file;
        requireRegularFile(path);
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in)
            throw fail(path, "cannot open file");
        const std::streamoff fileSize = in.tellg();
        if (fileSize < 0)
            throw fail(path, "cannot read file");
        // Checked before the subtraction below, which would otherwise wrap to a huge size.
        if (first.byteOffset > fileSize)
            throw fail(file, "byte offset past the end of the file");
        const size_t size = static_cast<size_t>(fileSize - first.byteOffset);

        // Decoded straight into the channels, frame by frame in header order:
        // a 30-minute record is millions of samples, not worth a second copy.
        const long n = static_cast<long>(members.size());
        // In format 212 five bytes hold three samples: a full pair in three bytes and a lone one
        // in two. Four bytes hold two, since one byte left over is no sample.
        const size_t stored = first.format == 16
            ? size / 2
            : size / 3 * 2 + (size % 3 >= 2 ? 1 : 0); // a last lone 12-bit sample uses two bytes
        // The division drops an incomplete frame: seven samples of two signals are three frames.
        long fileFrames = static_cast<long>(stored) / n;
        if (m_frames >= 0) {
            // A count in the header is binding: a shorter file is an error, and a longer one is
            // read only up to the count.
            if (fileFrames < m_frames)
                throw fail(file,
                    "holds " + std::to_string(fileFrames) + " frames, the header says "
                        + std::to_string(m_frames));
            fileFrames = m_frames;
        }
        // One write position per signal. The pointers stay valid because no sample vector is
        // resized again until every file has been decoded.
        std::vector<int*> to(members.size());
        for (long j = 0; j < n; ++j) {
            Channel& c = m_channels[members[j]];
            c.samples.resize(fileFrames);
            to[j] = c.samples.data();
        }
        // Samples past the last whole frame, or past the header's count, are dropped.
        const size_t wanted = static_cast<size_t>(fileFrames) * n;
        size_t k = 0; // samples decoded
        long j = 0; // the member the next sample belongs to
        // Deals samples out in turn: with three signals, samples 0, 1 and 2 go to the first frame
        // and sample 3 to the first signal again. k also counts samples that are dropped, so it
        // can pass wanted.
        auto put = [&](int v) {
            if (k++ >= wanted)
                return;
            *to[j]++ = v;
            if (++j == n)
                j = 0;
        };
        // One piece of the file; all but the last hold whole groups of samples.
        auto decode = [&](const unsigned char* data, size_t size, bool last) {
            if (first.format == 16) {
                // Low byte first; the cast to int16_t restores the sign, so FF FF becomes -1. An
                // odd last byte is left out.
                for (size_t b = 0; b + 2 <= size && k < wanted; b += 2)
                    put(static_cast<int16_t>(data[b] | (data[b + 1] << 8)));
                return;
            }
            // Two 12-bit samples in three bytes.
            size_t b = 0;
            if (n == 2 && j == 0) {
                // Two signals, the usual case: three bytes are a frame.
                const size_t whole = std::min(size / 3, (wanted - std::min(k, wanted)) / 2);
                int* a0 = to[0];
                int* a1 = to[1];
                for (size_t f = 0; f < whole; ++f, b += 3) {
                    // The middle byte holds the top four bits of both samples, the low half for
                    // the first. Bytes 34 F2 FF give 0x234 = 564 and 0xFFF = 4095, which as a
                    // 12-bit signed value is -1.
                    const int a = data[b] | ((data[b + 1] & 0x0F) << 8);
                    const int c = data[b + 2] | ((data[b + 1] & 0xF0) << 4);
                    a0[f] = a >= 2048 ? a - 4096 : a;
                    a1[f] = c >= 2048 ? c - 4096 : c;
                }
                // This path bypasses put, so it must move the write positions and the count
                // itself. j stays 0 because only whole frames were written.
                to[0] += whole;
                to[1] += whole;
                k += 2 * whole;
            }
            // Handles any other number of signals, where a three-byte group may straddle two
            // frames, and whatever the fast path left.
            for (; b + 3 <= size && k < wanted; b += 3) {
                const int a = data[b] | ((data[b + 1] & 0x0F) << 8);
                const int c = data[b + 2] | ((data[b + 1] & 0xF0) << 4);
                put(a >= 2048 ? a - 4096 : a);
                put(c >= 2048 ? c - 4096 : c);
            }
            // True only when exactly two bytes remain at the end of the data. Their low 12 bits
            // are the last sample, and the upper half of the second byte is unused.
            if (last && b + 2 <= size && b + 3 > size) {
                const int a = data[b] | ((data[b + 1] & 0x0F) << 8);
                put(a >= 2048 ? a - 4096 : a);
            }
        };
        // Read a piece at a time, a whole number of groups of either format:
        // the whole file in memory would be megabytes touched once.
        constexpr size_t kPiece = 6 * 16384;
        std::vector<unsigned char> piece(std::min(kPiece, size));
        in.seekg(first.byteOffset);
        for (size_t done = 0; done < size && k < wanted;) {
            // 98304 bytes divide evenly by both 2 and 3, so no sample or pair is split between
            // pieces. A new piece size must keep this, as decode carries no bytes over.
            const size_t length = std::min(kPiece, size - done);
            if (!in.read(
                    reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(length)))
                throw fail(path, "cannot read file");
            done += length;
            // done already includes this piece, so the last flag is set for the piece that reaches
            // the end of the data.
            decode(piece.data(), length, done == size);
        }
        // Without a count in the header the shortest file sets the length of the record.
        frames = frames < 0 ? fileFrames : std::min(frames, fileFrames);
    }
    m_frames = frames;

    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel& c = m_channels[i];
        // Cuts the signals of longer files, so every channel ends up with m_frames samples. This
        // comes before the checksum, which covers only the samples kept.
        c.samples.resize(m_frames);
        if (!c.hasChecksum)
            continue;
        uint16_t sum = 0;
        for (int v : c.samples)
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(v));
        // The sum wraps at 16 bits, and both sides are compared as signed 16-bit values, so a
        // header may write the same checksum as 65535 or as -1.
        if (static_cast<int16_t>(sum) != static_cast<int16_t>(c.checksum))
            throw fail(m_path,
                "checksum mismatch in signal " + std::to_string(i)
                    + " (the data file does not match its header)");
    }
}

double TWfdbRecord::physical(int channel, long index) const
{
    const Channel& c = m_channels.at(channel);
    // With baseline 1024 and gain 200 a sample of 1224 gives 1.0 in the channel's units. The
    // channel number is checked by at(), but the index is not: the caller must keep it from 0 up
    // to the frame count.
    return (c.samples[index] - c.baseline) / c.gain;
}

std::vector<TWfdbRecord::Annotation> TWfdbRecord::readAnnotations(
    const std::string& extension) const
{
    const std::string path = m_path + "." + extension;
    const std::vector<unsigned char> bytes = readFile(path);
    // Reads a low-byte-first word. The caller must have checked that two bytes are left.
    auto word = [&](size_t at) { return static_cast<unsigned>(bytes[at] | (bytes[at + 1] << 8)); };

    enum { Skip = 59, Num = 60, Sub = 61, Chn = 62, Aux = 63 };
    std::vector<Annotation> out;
    long time = 0;
    int num = 0;
    int chan = 0;
    size_t at = 0;
    // Ends at a zero word or at the end of the bytes, whichever comes first; an odd last byte is
    // ignored.
    while (at + 2 <= bytes.size()) {
        const unsigned w = word(at);
        at += 2;
        if (w == 0)
            break;
        // The upper six bits are the code and the lower ten the value: 0x0412 is code 1 with value
        // 18, a beat 18 samples after the previous time.
        const int code = static_cast<int>(w >> 10);
        const int value = static_cast<int>(w & 0x3FF);
        switch (code) {
        case Skip: {
            if (at + 4 > bytes.size())
                throw fail(path, "truncated skip");
            // The high word comes first, though each word is low byte first: 01 00 00 00 is a skip
            // of 65536 samples. The skip is signed and only moves the time; the next annotation
            // adds its own interval to it.
            const int32_t skip = static_cast<int32_t>((word(at) << 16) | word(at + 2));
            at += 4;
            time += skip;
            break;
        }
        case Num:
            // Ten-bit signed value, so 1023 is -1. It corrects the annotation already stored and
            // stays in force for those that follow, as the channel does below.
            num = value >= 512 ? value - 1024 : value;
            if (!out.empty())
                out.back().num = num;
            break;
        case Sub:
            // Unlike num and channel, a subtype applies to the latest annotation alone and is not
            // carried on.
            if (!out.empty())
                out.back().subtype = value >= 512 ? value - 1024 : value;
            break;
        case Chn:
            chan = value;
            if (!out.empty())
                out.back().channel = chan;
            break;
        case Aux: {
            if (at + value > bytes.size())
                throw fail(path, "truncated aux text");
            std::string text(reinterpret_cast<const char*>(bytes.data() + at), value);
            // Text of odd length is followed by a padding byte: five bytes move the position by
            // six. Without this the following words would be read out of step.
            at += value + (value & 1);
            if (!out.empty())
                out.back().aux = text.substr(0, text.find('\0'));
            break;
        }
        default: {
            // Times are stored as differences, so the running sum gives the absolute sample
            // number. The annotation is added at once, and modifier words after it change it
            // through out.back().
            time += value;
            Annotation a;
            a.sample = time;
            a.code = code;
            a.num = num;
            a.channel = chan;
            out.push_back(a);
        }
        }
    }
    return out;
}

bool TWfdbRecord::isBeatCode(int code)
{
    // Codes that mark something other than a beat give false, for example 14 (noise) and 28
    // (rhythm change).
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 25:
    case 30:
    case 31:
    case 34:
    case 35:
    case 38:
    case 41:
        return true;
    default:
        return false;
    }
}

const char* TWfdbRecord::codeLabel(int code)
{
    static const char* const labels[42] = { "", "N", "L", "R", "a", "V", "F", "J", "A", "S", "E",
        "j", "/", "Q", "~", "", "|", "", "s", "T", "*", "D", "\"", "=", "p", "B", "^", "t", "+",
        "u", "?", "!", "[", "]", "e", "n", "@", "x", "f", "(", ")", "r" };
    // Unassigned codes and those outside the table both give an empty text, never null. The
    // pointer refers to static storage, so callers must not free it.
    return code >= 0 && code < 42 ? labels[code] : "";
}
