#include "TWfdbRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Packs samples two by two into format 212; an odd last one takes two bytes.
std::string pack212(const std::vector<int>& samples)
{
    std::string bytes;
    for (size_t i = 0; i < samples.size(); i += 2) {
        const unsigned a = static_cast<unsigned>(samples[i]) & 0xFFF;
        bytes += static_cast<char>(a & 0xFF);
        if (i + 1 == samples.size()) {
            bytes += static_cast<char>(a >> 8);
            break;
        }
        const unsigned b = static_cast<unsigned>(samples[i + 1]) & 0xFFF;
        bytes += static_cast<char>(((b >> 4) & 0xF0) | (a >> 8));
        bytes += static_cast<char>(b & 0xFF);
    }
    return bytes;
}

std::string pack16(const std::vector<int>& samples)
{
    std::string bytes;
    for (int v : samples) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
    }
    return bytes;
}

} // namespace

// Interleaved samples go to their signals frame by frame: three signals in
// 212 make sample pairs straddle frames, a lone last sample and samples past
// the header's count are dropped, and the checksums still hold; a data file
// longer than the pieces it is read in, behind a byte offset, reads the same.
TEST(TWfdbRecord, SplitsInterleavedSamplesIntoSignals)
{
    struct Case
    {
        const char* name;
        int format;
        int signalCount;
        int headerFrames; // 0: the data file says
        int storedSamples;
        int expectedFrames;
        int offset; // bytes before the samples
    };
    const Case cases[] = {
        { "212, three signals, lone last sample", 212, 3, 0, 13, 4, 0 },
        { "212, two signals, header shorter than the file", 212, 2, 3, 10, 3, 0 },
        { "16, three signals, a partial last frame", 16, 3, 0, 11, 3, 0 },
        { "long 212, two signals, lone last sample", 212, 2, 0, 300001, 150000, 7 },
        { "long 212, three signals", 212, 3, 0, 300001, 100000, 7 },
        { "long 212, two signals, header shorter", 212, 2, 120001, 300000, 120001, 7 },
        { "long 16, three signals, a partial last frame", 16, 3, 0, 200003, 66667, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string base = dir.path().toStdString() + "/rec";
        std::vector<int> stored;
        for (int i = 0; i < c.storedSamples; ++i)
            stored.push_back(static_cast<int>((i * 7919L) % 4096) - 2048);
        const std::string skipped(static_cast<size_t>(c.offset), '0');
        writeFile(base + ".dat", skipped + (c.format == 212 ? pack212(stored) : pack16(stored)));
        std::string header = "rec " + std::to_string(c.signalCount) + " 360";
        if (c.headerFrames > 0)
            header += " " + std::to_string(c.headerFrames);
        header += "\n";
        const std::string format
            = std::to_string(c.format) + (c.offset > 0 ? "+" + std::to_string(c.offset) : "");
        for (int s = 0; s < c.signalCount; ++s) {
            uint16_t sum = 0;
            for (int t = 0; t < c.expectedFrames; ++t)
                sum = static_cast<uint16_t>(sum + stored[t * c.signalCount + s]);
            header += "rec.dat " + format + " 200 12 0 0 "
                + std::to_string(static_cast<int16_t>(sum)) + " 0 lead" + std::to_string(s) + "\n";
        }
        writeFile(base + ".hea", header);

        const TWfdbRecord record(base);
        ASSERT_EQ(record.frameCount(), c.expectedFrames);
        ASSERT_EQ(static_cast<int>(record.channels().size()), c.signalCount);
        for (int s = 0; s < c.signalCount; ++s) {
            const std::vector<int>& got = record.channels()[s].samples;
            ASSERT_EQ(static_cast<int>(got.size()), c.expectedFrames);
            for (int t = 0; t < c.expectedFrames; ++t)
                ASSERT_EQ(got[t], stored[t * c.signalCount + s])
                    << "signal " << s << " frame " << t;
        }
    }
}

TEST(TWfdbRecord, RefusesADataFileShorterThanTheHeaderSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/rec";
    writeFile(base + ".dat", pack212({ 1, 2, 3, 4 }));
    writeFile(base + ".hea", "rec 2 360 3\nrec.dat 212 200 11 0\nrec.dat 212 200 11 0\n");
    try {
        const TWfdbRecord record(base);
        FAIL() << "a short file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(
            std::string(e.what()).find("holds 2 frames, the header says 3"), std::string::npos)
            << e.what();
    }
}

// A signal file that is not a regular file has no size to trust: a folder
// reads as 2^63 bytes and a device as none. Each is refused with the
// reader's own error, whether or not the header gives a sample count.
TEST(TWfdbRecord, RefusesASignalFileThatIsNotARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero")));
    writeFile(folder + "/plain", "x");
    struct Case
    {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        { ".", "not a regular file" },
        { "..", "not a regular file" },
        { "sub", "not a regular file" },
        { "zero", "not a regular file" },
        { "missing.dat", "cannot open file" },
        { "plain/x", "cannot open file" },
    };
    for (const Case& c : cases)
        for (const char* format : { "16", "212" })
            for (const char* count : { "", " 1000" }) {
                SCOPED_TRACE(std::string(c.file) + " " + format + count);
                writeFile(folder + "/rec.hea",
                    std::string("rec 1 360") + count + "\n" + c.file + " " + format + " 200\n");
                try {
                    const TWfdbRecord record(folder + "/rec");
                    ADD_FAILURE() << "read " << record.frameCount() << " frames";
                } catch (const TWfdbRecord::Error& e) {
                    EXPECT_EQ(e.what(), folder + "/" + c.file + ": " + c.error);
                }
            }
}

// A NUL byte would end every name built from its line, and the message
// naming it: the header is refused, naming itself and the line.
TEST(TWfdbRecord, RefusesAHeaderWithANulByte)
{
    using namespace std::string_literals;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/rec";
    writeFile(base + ".dat", pack16({ 1, 2, 3, 4 }));
    struct Case
    {
        std::string header;
        const char* error;
    };
    const Case cases[] = {
        { "rec 1 360\n\0\0 16 200\n"s, "NUL byte in line 2" },
        { "rec 1 360\nrec.dat\0 16 200\n"s, "NUL byte in line 2" },
        { "# made by\0 hand\nrec 1 360\nrec.dat 16 200\n"s, "NUL byte in line 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        writeFile(base + ".hea", c.header);
        try {
            const TWfdbRecord record(base);
            ADD_FAILURE() << "read " << record.frameCount() << " frames";
        } catch (const TWfdbRecord::Error& e) {
            EXPECT_EQ(e.what(), base + ".hea: " + c.error);
        }
    }
}
