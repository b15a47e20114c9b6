#pragma once

#include "TBeatList.h"
#include "TFileHandle.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSignal;

// The study's beat file: a 256-byte header ("VXBEATS1", zeros) followed by
// packed beat records of the signal's channel count. Only one record is ever
// in memory. Unlike the sample file it takes appends and rewrites after being
// opened again. Errors are std::runtime_error.
class TBeatFile : public TBeatList
{
public:
    static constexpr int HeaderSize = 256;

    // The signal is not owned and must outlive the file. Creating never
    // overwrites an existing file ("Cannot create file"); "Cannot open file".
    TBeatFile(TSignal* signal, const std::string& path, int headerSize, bool create);
    ~TBeatFile() override;

    int count() const override { return m_count; }
    bool get(int index, TBeat& out) override;
    // Writes at headerSize + count x recordSize; a failed write throws
    // "Cannot write file" and leaves the file holding whole records only.
    int append(const TBeat& beat) override;
    void update(const TBeat& beat) override;
    void markDeleted(int index) override;
    void unmarkDeleted(int index) override;

    // At most headerSize bytes, zero-padded, flushed to disk; before the first append.
    void writeHeader(const char* bytes, int count);
    bool flush();
    // A second descriptor for a flush on another thread (see TFileHandle).
    bool duplicateHandle(TFileHandle& into) const { return into.duplicate(m_file); }

    int recordSize() const { return m_recordSize; }
    int headerSize() const { return m_headerSize; }

protected:
    // Every write goes through here (tests inject short writes).
    virtual int64_t writeAt(int64_t offset, const void* data, int64_t count);

private:
    int64_t offsetOf(int index) const
    {
        return m_headerSize + static_cast<int64_t>(index) * m_recordSize;
    }
    bool readRecord(int index);
    void writeRecord(int index);
    void setStatus(int index, int32_t status);

    TFileHandle m_file;
    int m_headerSize;
    int m_count = 0;
    int m_channelCount;
    int m_recordSize;
    std::vector<unsigned char> m_record; // scratch record
};

QByteArray beatsFileMagic(); // "VXBEATS1"

// Null for a missing file or a wrong magic; "Cannot open file" passes through.
std::unique_ptr<TBeatFile> openBeatsFile(TSignal* signal, const std::string& path);
