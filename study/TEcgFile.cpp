/*
 * Serves samples from a file of interleaved int16 frames and, for a file it created, appends more.
 * Reads try the base class's blocks first and fall back to a sliding window for frames that no
 * usable block covers. The append methods meet in appendFrames, which writes at the end, moves the
 * counters and tells the listeners. Window reloads, block reads and packed appends share the
 * scratch m_buffer, so calls on one object must not overlap. openEcgFile checks the header before
 * it builds the object.
 */
#include "TEcgFile.h"

#include "TChannel.h"
#include "TFileHeader.h"
#include "TJsonFields.h"
#include "TSampleConversion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

const char kMagic[] = "VXECG1";
const int kMagicSize = 6;
// Ties the literal 6 in the header file to the magic's real length: 4096 - 6 - 1 = 4089.
static_assert(TEcgFile::HeaderJsonRoom == TEcgFile::HeaderSize - kMagicSize - 1);

// Runs inside the base class initializer, so bad arguments throw before a file is opened or
// created.
int checkedChannels(int channelCount, int samplingRate, int headerSize, bool create)
{
    if (channelCount < 1 || channelCount > TSignal::MaxChannels || samplingRate <= 0
        || headerSize < 0)
        throw std::runtime_error(create ? "Cannot create file" : "Cannot open file");
    return channelCount;
}

// A partial last frame is not counted: with 3 channels a frame is 6 bytes, so 4110 bytes behind a
// 4096-byte header give 14 / 6 = 2 frames.
int64_t framesIn(int64_t fileSize, int headerSize, int frameBytes)
{
    if (fileSize <= headerSize)
        return 0;
    return (fileSize - headerSize) / frameBytes;
}

// The signal interface counts frames in an int: a longer file is served up
// to the last frame it can address.
int addressable(int64_t frames)
{
    return static_cast<int>(std::min<int64_t>(frames, INT_MAX));
}

// The two overloads let packFrames take int16 and double input with the same loop.
int16_t fileSample(int16_t value)
{
    return value;
}

int16_t fileSample(double value)
{
    return clampToInt16(value);
}

// Per-channel arrays packed as the file holds frames: interleaved
// little-endian int16. Returns the start of the packed frames in buffer.
template <class Value>
const char* packFrames(std::vector<char>& buffer, Value** perChannel, int count, int channels)
{
    const size_t bytes = static_cast<size_t>(count) * 2 * channels;
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    char* p = buffer.data();
    for (int f = 0; f < count; ++f) {
        // Channel c of frame f lands at byte 2 * (f * channels + c): with 3 channels, channel 1 of
        // frame 2 is at byte 14.
        for (int c = 0; c < channels; ++c, p += 2)
            qToLittleEndian<qint16>(fileSample(perChannel[c][f]), p);
    }
    return buffer.data();
}

} // namespace

TEcgFile::TEcgFile(
    const std::string& path, int channelCount, int samplingRate, int headerSize, bool create)
    : TSignal(
        checkedChannels(channelCount, samplingRate, headerSize, create), samplingRate, BlockFrames)
    , m_path(path)
    , m_writable(create)
    , m_headerSize(headerSize)
{
    if (create) {
        if (!m_file.open(path, TFileHandle::Create))
            throw std::runtime_error("Cannot create file");
        // Fills the header's room at once, so frames start at headerSize even when writeHeader is
        // called later. Inside the constructor this call reaches this class's own writeAt, not an
        // override.
        std::vector<char> zeros(static_cast<size_t>(headerSize), 0);
        if (writeAt(0, zeros.data(), headerSize) != headerSize)
            throw std::runtime_error("Cannot create file");
        m_length = 0;
        m_blockCount = 0;
    } else {
        if (!m_file.open(path, TFileHandle::Open))
            throw std::runtime_error("Cannot open file");
        m_frames = framesIn(m_file.size(), headerSize, frameBytes());
        m_length = addressable(m_frames);
        // Rounds up, so a partial last block counts too: 10000 frames make 3 blocks, and getBlock
        // pads the third with zeros. appendFrames rounds down instead.
        m_blockCount
            = static_cast<int>((static_cast<int64_t>(m_length) + BlockFrames - 1) / BlockFrames);
    }
    m_window.assign(static_cast<size_t>(m_channelCount) * WindowFrames, 0);
}

TEcgFile::~TEcgFile() = default;

int64_t TEcgFile::writeAt(int64_t offset, const void* data, int64_t count)
{
    return m_file.writeAt(offset, data, count);
}

int TEcgFile::usableBlocks() const
{
    return std::min(m_blockCount, MaxBlocks);
}

int TEcgFile::getSample(int channel, int index)
{
    if (channel < 0 || channel >= m_channelCount || index < 0 || index >= m_length)
        return 0;
    int block = index / BlockFrames;
    if (block < usableBlocks()) {
        // A null block needs no unlock; the sample then comes from the window.
        if (int16_t* samples = lockBlock(channel, block)) {
            int v = samples[index % BlockFrames];
            unlockBlock(channel, block);
            return v;
        }
    }
    // The growing tail, and frames past what the block table can hold.
    if (m_windowCount == 0 || index < m_windowStart || index >= m_windowStart + m_windowCount)
        reloadWindow(index);
    // Still outside after the reload when the file gave fewer frames than expected.
    if (index < m_windowStart || index >= m_windowStart + m_windowCount)
        return 0;
    return m_window[static_cast<size_t>(channel) * WindowFrames + (index - m_windowStart)];
}

// Centres the window on the frame and shifts it at either end of the data. With 100000 frames,
// frame 50000 loads from 41808, while frame 99000 loads from 83616 so that the window ends at the
// last frame.
void TEcgFile::reloadWindow(int frame)
{
    int start = frame - WindowFrames / 2;
    if (start < 0)
        start = 0;
    else if (static_cast<int64_t>(frame) + WindowFrames / 2 > m_length)
        start = m_length > WindowFrames ? m_length - WindowFrames : 0;
    m_windowStart = start;
    size_t bytes = static_cast<size_t>(WindowFrames) * frameBytes();
    if (m_buffer.size() < bytes)
        m_buffer.resize(bytes);
    int64_t got = m_file.readAt(m_headerSize + static_cast<int64_t>(start) * frameBytes(),
        m_buffer.data(), static_cast<int64_t>(bytes));
    // Counts only whole frames really read. After a failed read it is 0, which makes the next
    // getSample try again; after appends, a frame past the count triggers a reload.
    m_windowCount = got > 0 ? static_cast<int>(got / frameBytes()) : 0;
    const char* p = m_buffer.data();
    for (int f = 0; f < m_windowCount; ++f) {
        for (int c = 0; c < m_channelCount; ++c, p += 2)
            m_window[static_cast<size_t>(c) * WindowFrames + f] = qFromLittleEndian<qint16>(p);
    }
}

void TEcgFile::getSamples(int channel, int start, int count, double* out)
{
    if (count < 1)
        return;
    // Summed in 64 bits, since start + count may not fit an int.
    int64_t end = static_cast<int64_t>(start) + count; // exclusive
    if (channel < 0 || channel >= m_channelCount || end <= 0 || start >= m_length) {
        std::fill(out, out + count, 0.0);
        return;
    }
    int first = std::max(start, 0);
    int last = static_cast<int>(std::min<int64_t>(end - 1, m_length - 1));
    double* o = out;
    // Positions outside the data read as zero. With 5 frames, start -3 and count 10 give three
    // zeros here, five samples, and two zeros from the last fill.
    for (int k = start; k < first; ++k)
        *o++ = 0.0;
    // Blocks are numbered upwards, so when the last one is usable the earlier ones are too.
    if (last / BlockFrames < usableBlocks()) {
        int frame = first;
        while (frame <= last) {
            int block = frame / BlockFrames;
            int offset = frame % BlockFrames;
            // Stops at the block's end or at the last frame: frames 4000 to 9000 are copied as 96,
            // 4096 and 809.
            int n = std::min(BlockFrames - offset, last - frame + 1);
            if (int16_t* samples = lockBlock(channel, block)) {
                for (int i = 0; i < n; ++i)
                    *o++ = samples[offset + i];
                unlockBlock(channel, block);
            } else {
                for (int i = 0; i < n; ++i)
                    *o++ = getSample(channel, frame + i);
            }
            frame += n;
        }
    } else {
        for (int frame = first; frame <= last; ++frame)
            *o++ = getSample(channel, frame);
    }
    std::fill(o, out + count, 0.0);
}

// Reads the block's frames for all channels and picks out one. No pointer to the new array is kept
// here, so it belongs to the caller.
int16_t* TEcgFile::getBlock(int channel, int block)
{
    if (channel < 0 || channel >= m_channelCount || block < 0 || block >= m_blockCount)
        return nullptr;
    size_t bytes = static_cast<size_t>(BlockFrames) * frameBytes();
    if (m_buffer.size() < bytes)
        m_buffer.resize(bytes);
    int64_t got
        = m_file.readAt(m_headerSize + static_cast<int64_t>(block) * BlockFrames * frameBytes(),
            m_buffer.data(), static_cast<int64_t>(bytes));
    if (got < 0)
        got = 0;
    // Clears what the read did not fill, because m_buffer still holds bytes of earlier work.
    std::memset(m_buffer.data() + got, 0, bytes - static_cast<size_t>(got));
    int16_t* samples = new int16_t[BlockFrames];
    const char* p = m_buffer.data() + 2 * channel;
    for (int f = 0; f < BlockFrames; ++f, p += frameBytes())
        samples[f] = qFromLittleEndian<qint16>(p);
    return samples;
}

void TEcgFile::appendFrames(const char* interleaved, int frames)
{
    int64_t bytes = static_cast<int64_t>(frames) * frameBytes();
    // Uses m_frames, not m_length, which stops at INT_MAX and would then point into existing data.
    int64_t end = m_headerSize + m_frames * frameBytes();
    int64_t written = writeAt(end, interleaved, bytes);
    // With 2 channels, a 40-byte append that stops after 27 bytes keeps 27 / 4 = 6 frames, and the
    // file is cut 24 bytes past the old end.
    int whole = static_cast<int>(std::max<int64_t>(written, 0) / frameBytes());
    if (written != bytes)
        m_file.truncate(end + static_cast<int64_t>(whole) * frameBytes());
    m_frames += whole;
    m_length = addressable(m_frames);
    // Rounds down: the block still filling stays out of the table and is read through the window.
    m_blockCount = m_length / BlockFrames;
    // Comes after the counters, so listeners see the new length, and before the throw, so frames
    // kept from a short write are announced too. The write must be over by now: a listener that
    // reads samples may overwrite m_buffer, where the input may lie.
    notifyListeners();
    if (written != bytes)
        throw std::runtime_error("Cannot write file");
}

void TEcgFile::appendInterleaved(const int16_t* frames, int byteCount)
{
    if (!m_writable || !frames || byteCount < frameBytes())
        return;
    // Bytes after the last whole frame are ignored.
    int count = byteCount / frameBytes();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    appendFrames(reinterpret_cast<const char*>(frames), count);
#else
    size_t bytes = static_cast<size_t>(count) * frameBytes();
    m_buffer.resize(std::max(m_buffer.size(), bytes));
    qToLittleEndian<qint16>(frames, count * m_channelCount, m_buffer.data());
    appendFrames(m_buffer.data(), count);
#endif
}

void TEcgFile::appendChannels(int16_t** perChannel, int count)
{
    if (!m_writable || !perChannel || count < 1)
        return;
    appendFrames(packFrames(m_buffer, perChannel, count, m_channelCount), count);
}

void TEcgFile::appendChannelsDouble(double** perChannel, int count)
{
    if (!m_writable || !perChannel || count < 1)
        return;
    appendFrames(packFrames(m_buffer, perChannel, count, m_channelCount), count);
}

void TEcgFile::writeHeader(const char* bytes, int count)
{
    if (!m_writable)
        return;
    writeFileHeader(
        m_file, m_headerSize, bytes, count, [this](int64_t offset, const void* data, int64_t size) {
            return writeAt(offset, data, size);
        });
}

bool TEcgFile::flush()
{
    return m_file.sync();
}

std::unique_ptr<TEcgFile> openEcgFile(const std::string& path)
{
    TFileHandle probe;
    if (!probe.open(path, TFileHandle::Open))
        return nullptr;
    char header[TEcgFile::HeaderSize] = {};
    int64_t got = probe.readAt(0, header, TEcgFile::HeaderSize);
    if (got < kMagicSize || std::memcmp(header, kMagic, kMagicSize) != 0)
        return nullptr;
    const char* json = header + kMagicSize;
    // The text ends at the first zero byte, or at the end of what was read when the file is
    // shorter than a header.
    size_t jsonLength = strnlen(json, static_cast<size_t>(got - kMagicSize));
    probe.close();

    QJsonDocument document
        = QJsonDocument::fromJson(QByteArray(json, static_cast<int>(jsonLength)));
    QJsonObject root = document.object();
    QJsonObject ecg = root.value("ecg").toObject();
    if (document.isNull() || root.isEmpty() || ecg.isEmpty())
        return nullptr;
    int resolution = jsonInteger(ecg.value("resolution"));
    int rate = jsonInteger(ecg.value("samplingRate"));
    double gainMin = ecg.value("gainMin").toDouble(0.0);
    double gainMax = ecg.value("gainMax").toDouble(0.0);
    QString format = ecg.value("sampleFormat").toString();
    QJsonArray channels = ecg.value("channels").toArray();
    // Checked before construction, so the limits in checkedChannels cannot fail below and turn a
    // format problem into an exception.
    if (resolution < 1 || resolution > 32 || rate <= 0 || channels.isEmpty()
        || channels.size() > TSignal::MaxChannels || format.isEmpty())
        return nullptr;

    auto file
        = std::make_unique<TEcgFile>(path, channels.size(), rate, TEcgFile::HeaderSize, false);
    file->setRange(gainMin, gainMax);
    file->setResolution(resolution);
    // An entry that is not a string gives an empty name.
    for (int i = 0; i < channels.size(); ++i)
        file->channel(i)->setName(channels[i].toString().toUtf8().constData());
    return file;
}

QByteArray TEcgFile::headerFromJson(const QByteArray& json)
{
    // Adds no padding; the zeros that end the text for openEcgFile come from writeHeader.
    return QByteArray(kMagic, kMagicSize) + json;
}
