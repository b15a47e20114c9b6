#pragma once

#include "TFileHandle.h"
#include "TSignal.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The study's sample file seen as a signal: a 4096-byte header ("VXECG1" and
// JSON) followed by interleaved little-endian int16 frames. A created file
// takes appends; an opened one ignores them. Errors are std::runtime_error.
class TEcgFile : public TSignal
{
public:
    static constexpr int HeaderSize = 4096;
    static constexpr int WindowFrames = 16384;
    static constexpr int BlockFrames = 4096;
    // The header's JSON text must leave room for the magic and a zero byte.
    static constexpr int HeaderJsonRoom = HeaderSize - 6 - 1;

    // Channels 1 to 16 and a rate above 0, else "Cannot create file" /
    // "Cannot open file". Creating never overwrites an existing file.
    TEcgFile(
        const std::string& path, int channelCount, int samplingRate, int headerSize, bool create);
    ~TEcgFile() override;

    int getSample(int channel, int index) override;
    void getSamples(int channel, int start, int count, double* out) override;
    int16_t* getBlock(int channel, int block) override;
    // Appends write whole frames at the end of the data and keep the file
    // frame-aligned; a failed write throws "Cannot write file" after keeping
    // the whole frames that did reach the file.
    void appendInterleaved(const int16_t* frames, int byteCount) override;
    void appendChannels(int16_t** perChannel, int count) override;
    // Truncated toward zero and saturated to int16.
    void appendChannelsDouble(double** perChannel, int count) override;

    // At most headerSize bytes, zero-padded, flushed to disk. Created files only.
    void writeHeader(const char* bytes, int count);
    bool flush(); // the data written so far, to the disk
    // The header bytes for a JSON text of at most HeaderJsonRoom bytes.
    static QByteArray headerFromJson(const QByteArray& json);
    // A second descriptor for a flush on another thread (see TFileHandle).
    bool duplicateHandle(TFileHandle& into) const { return into.duplicate(m_file); }

    const std::string& path() const { return m_path; }
    bool isWritable() const { return m_writable; }
    int headerSize() const { return m_headerSize; }
    // Whole frames in the file, however many: length() stops at INT_MAX.
    int64_t frameCount() const { return m_frames; }

protected:
    // Every write goes through here (tests inject short writes).
    virtual int64_t writeAt(int64_t offset, const void* data, int64_t count);

private:
    int frameBytes() const { return 2 * m_channelCount; }
    int usableBlocks() const;
    void appendFrames(const char* interleaved, int frames);
    void reloadWindow(int frame);

    std::string m_path;
    TFileHandle m_file;
    bool m_writable;
    int m_headerSize;
    int64_t m_frames = 0;
    std::vector<int16_t> m_window; // channel c at [c * WindowFrames, ...)
    int m_windowStart = 0;
    int m_windowCount = 0;
    std::vector<char> m_buffer; // scratch for interleaved reads and writes
};

// Null for any format problem (magic, header JSON, channel count outside 1 to
// 16, rate or resolution out of range); "Cannot open file" passes through.
std::unique_ptr<TEcgFile> openEcgFile(const std::string& path);
