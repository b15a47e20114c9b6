/*
 * Keeps beats as fixed-size records behind a header, so a record's place follows from its index
 * alone. Reads, appends and rewrites all pass through the one scratch buffer m_record, so calls on
 * one object must not overlap. The count is worked out from the file size at opening and
 * afterwards moves only in append. openBeatsFile checks the magic before it constructs the object.
 */
#include "TBeatFile.h"

#include "TBeat.h"
#include "TBeatRecord.h"
#include "TFileHeader.h"
#include "TSignal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {
const char kMagic[] = "VXBEATS1";
const int kMagicSize = 8;
} // namespace

// The record size comes from the signal, not from the file: a signal with another channel count
// than the one used for writing would misread the records. Each size feeds the next initializer,
// so the members must stay declared in this order.
TBeatFile::TBeatFile(TSignal* signal, const std::string& path, int headerSize, bool create)
    : TBeatList(signal)
    , m_headerSize(std::max(headerSize, 0))
    , m_channelCount(signal ? std::min(signal->channelCount(), int(TBeat::MaxChannels)) : 0)
    , m_recordSize(TBeatRecord::size(m_channelCount))
    , m_record(static_cast<size_t>(m_recordSize), 0)
{
    if (!m_file.open(path, create ? TFileHandle::Create : TFileHandle::Open))
        throw std::runtime_error(create ? "Cannot create file" : "Cannot open file");
    // Division drops a partial last record: with 40-byte records and a 256-byte header, 350 bytes
    // give 94 / 40 = 2. The next append writes over that tail.
    if (!create) {
        int64_t size = m_file.size();
        // A file shorter than its header holds no records (never a negative count).
        if (size > m_headerSize)
            m_count = static_cast<int>(
                std::min<int64_t>((size - m_headerSize) / m_recordSize, INT_MAX));
    }
}

TBeatFile::~TBeatFile() = default;

int64_t TBeatFile::writeAt(int64_t offset, const void* data, int64_t count)
{
    return m_file.writeAt(offset, data, count);
}

bool TBeatFile::readRecord(int index)
{
    return m_file.readAt(offsetOf(index), m_record.data(), m_recordSize) == m_recordSize;
}

void TBeatFile::writeRecord(int index)
{
    if (writeAt(offsetOf(index), m_record.data(), m_recordSize) != m_recordSize)
        throw std::runtime_error("Cannot write file");
}

bool TBeatFile::get(int index, TBeat& out)
{
    if (index < 0 || index >= m_count || !readRecord(index))
        return false;
    TBeatRecord::unpack(m_record.data(), m_channelCount, index, m_signal, out);
    return true;
}

int TBeatFile::append(const TBeat& beat)
{
    TBeatRecord::pack(beat, m_channelCount, m_record.data());
    int64_t written = writeAt(offsetOf(m_count), m_record.data(), m_recordSize);
    if (written != m_recordSize) {
        // Cut the partial record so that later appends stay aligned.
        m_file.truncate(offsetOf(m_count));
        throw std::runtime_error("Cannot write file");
    }
    // Raised only after a complete write, so a failed append leaves the count as it was. The old
    // count is the new beat's index.
    return m_count++;
}

void TBeatFile::update(const TBeat& beat)
{
    if (beat.index < 0 || beat.index >= m_count)
        return;
    TBeatRecord::pack(beat, m_channelCount, m_record.data());
    writeRecord(beat.index);
}

void TBeatFile::setStatus(int index, int32_t status)
{
    // Only the status word changes: values the packing would drop stay.
    if (index < 0 || index >= m_count || !readRecord(index))
        return;
    TBeatRecord::setStatus(m_record.data(), status);
    writeRecord(index);
}

void TBeatFile::markDeleted(int index)
{
    // The record stays in the file, so the indexes of later beats do not shift.
    setStatus(index, -1);
}

void TBeatFile::unmarkDeleted(int index)
{
    // Sets 0 whatever the status was before the deletion.
    setStatus(index, 0);
}

void TBeatFile::writeHeader(const char* bytes, int count)
{
    writeFileHeader(
        m_file, m_headerSize, bytes, count, [this](int64_t offset, const void* data, int64_t size) {
            return writeAt(offset, data, size);
        });
}

bool TBeatFile::flush()
{
    return m_file.sync();
}

QByteArray beatsFileMagic()
{
    return QByteArray(kMagic, kMagicSize);
}

std::unique_ptr<TBeatFile> openBeatsFile(TSignal* signal, const std::string& path)
{
    TFileHandle probe;
    if (!probe.open(path, TFileHandle::Open))
        return nullptr;
    char magic[kMagicSize];
    if (probe.readAt(0, magic, kMagicSize) != kMagicSize
        || std::memcmp(magic, kMagic, kMagicSize) != 0)
        return nullptr;
    // The constructor opens the path again with a handle of its own.
    probe.close();
    return std::make_unique<TBeatFile>(signal, path, TBeatFile::HeaderSize, false);
}
