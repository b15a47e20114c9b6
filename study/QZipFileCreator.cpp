/*
 * Turns byte arrays and files on disk into deflated zip members, with minizip doing the format and
 * a set of callbacks doing the I/O. The constructor hands minizip a table of callbacks whose
 * opaque pointer is the Stream inside Private, so each archive byte passes through writeStream
 * into the TFileHandle. Members are written one at a time: open, write in parts, close. An I/O
 * error is latched in the Stream and also turns the final close into a failure. The archive handle
 * is null after close(), and adding anything then throws.
 */
#include "QZipFileCreator.h"

#include "TFileHandle.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <ioapi.h>
#include <stdexcept>
#include <vector>
#include <zip.h>

namespace {

const qint64 kChunkBytes = 32768;

// The archive is written through the file layer: every write checked, and the
// close reports success only once the data is on the disk.
struct Stream
{
    TFileHandle file;
    std::string path;
    // Kept here because reads and writes name their offset explicitly; the callbacks advance it
    // and seekStream moves it.
    int64_t position = 0;
    // Sticky: once set, only openStream resets it, so a later successful write cannot hide an
    // earlier failure.
    bool failed = false;
};

Stream* asStream(voidpf stream)
{
    return static_cast<Stream*>(stream);
}

// Ignores the name and mode minizip passes and opens the path stored in the Stream. A null return
// makes zipOpen2_64 fail, which the constructor turns into its exception.
voidpf ZCALLBACK openStream(voidpf opaque, const void*, int)
{
    Stream* s = static_cast<Stream*>(opaque);
    s->position = 0;
    s->failed = false;
    // Archives are written for other stations: the user's umask decides.
    return s->file.open(s->path, TFileHandle::Replace, TFileHandle::SharedFile) ? s : nullptr;
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buf, uLong size)
{
    Stream* s = asStream(stream);
    int64_t n = s->file.readAt(s->position, buf, static_cast<int64_t>(size));
    if (n < 0) {
        s->failed = true;
        return 0;
    }
    s->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void* buf, uLong size)
{
    Stream* s = asStream(stream);
    int64_t n = s->file.writeAt(s->position, buf, static_cast<int64_t>(size));
    s->position += n;
    // A short write counts as a failure too, not just an outright error.
    if (n != static_cast<int64_t>(size))
        s->failed = true;
    return static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream)
{
    return static_cast<ZPOS64_T>(asStream(stream)->position);
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    Stream* s = asStream(stream);
    int64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->file.size();
        break;
    default:
        return -1;
    }
    // Tested by subtraction so the sum itself cannot overflow: with base 100, the largest offset
    // accepted is INT64_MAX - 100. A negative base, as from a failed size query, is refused as
    // well.
    if (base < 0 || offset > static_cast<ZPOS64_T>(INT64_MAX - base))
        return -1;
    s->position = base + static_cast<int64_t>(offset);
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf stream)
{
    Stream* s = asStream(stream);
    // After a failed write the sync is skipped, as the result is already an error.
    bool ok = !s->failed && s->file.sync();
    // close() stands left of && so that the file is closed even when ok is already false.
    ok = s->file.close() && ok;
    return ok ? 0 : -1;
}

int ZCALLBACK testStream(voidpf, voidpf stream)
{
    return asStream(stream)->failed ? 1 : 0;
}

} // namespace

struct QZipFileCreator::Private
{
    ~Private()
    {
        // Runs before the members are destroyed, so the stream is still alive for the callbacks
        // zipClose makes.
        if (handle)
            zipClose(handle, nullptr); // errors have nobody to go to here
    }

    Stream stream;
    zipFile handle = nullptr; // null once closed
    QString comment;
};

QZipFileCreator::QZipFileCreator(const QString& path)
    : m_d(std::make_unique<Private>())
{
    QByteArray name = QFile::encodeName(path);
    m_d->stream.path = name.toStdString();
    zlib_filefunc64_def functions;
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = testStream;
    // minizip keeps this pointer for the archive's lifetime; the Stream must not move, which holds
    // because Private lives on the heap.
    functions.opaque = &m_d->stream;
    m_d->handle = zipOpen2_64(name.constData(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!m_d->handle)
        throw std::runtime_error("Cannot create zip archive");
}

QZipFileCreator::~QZipFileCreator() = default;

void QZipFileCreator::setComment(const QString& text)
{
    m_d->comment = text;
}

void QZipFileCreator::openMember(const QString& name, bool large)
{
    // A zeroed record: no attributes, and the date minizip makes of it (1980, month 1, day 0).
    zip_fileinfo info = {};
    QByteArray utf8 = name.toUtf8();
    // Zip64 only where the sizes need it: it would add an extra field.
    int status = zipOpenNewFileInZip3_64(m_d->handle, utf8.constData(), &info, nullptr, 0, nullptr,
        0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
        Z_DEFAULT_STRATEGY, nullptr, 0, large ? 1 : 0);
    if (status != ZIP_OK)
        throw std::runtime_error("Cannot open new file in zip");
}

void QZipFileCreator::writeMember(const char* data, qint64 count)
{
    while (count > 0) {
        // minizip takes an unsigned count, so large data goes in parts of at most 1 GiB: 2.5 GiB
        // takes three calls, of 1, 1 and 0.5 GiB.
        unsigned part = static_cast<unsigned>(std::min<qint64>(count, 1 << 30));
        if (zipWriteInFileInZip(m_d->handle, data, part) != ZIP_OK)
            throw std::runtime_error("Cannot write data in zip file");
        data += part;
        count -= part;
    }
}

void QZipFileCreator::closeMember()
{
    if (zipCloseFileInZip(m_d->handle) != ZIP_OK)
        throw std::runtime_error("Cannot close file in zip");
}

void QZipFileCreator::addData(const QByteArray& bytes, const QString& name)
{
    if (!m_d->handle)
        throw std::runtime_error("Cannot open new file in zip");
    openMember(name, false);
    writeMember(bytes.constData(), bytes.size());
    closeMember();
}

void QZipFileCreator::addFile(const QString& path, const QString& name)
{
    if (!m_d->handle)
        throw std::runtime_error("Cannot open new file in zip");
    // Opened before the member, so a missing source leaves no member behind.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file to add to zip archive");
    // Sizes from 4294967295 up need Zip64, since that value in a 32-bit size field is the Zip64
    // marker. The choice is made before any data is read, from the size at that moment.
    openMember(name, source.size() >= 0xffffffffLL);
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        qint64 n = source.read(buffer.data(), kChunkBytes);
        if (n < 0)
            throw std::runtime_error("Cannot read file to add to zip archive");
        if (n == 0)
            break;
        try {
            writeMember(buffer.data(), n);
        } catch (...) {
            source.close();
            throw;
        }
    }
    source.close();
    closeMember();
}

void QZipFileCreator::close()
{
    if (!m_d->handle)
        return;
    QByteArray comment = m_d->comment.toUtf8();
    // zipClose releases the handle whatever it reports.
    int status = zipClose(m_d->handle, comment.isEmpty() ? nullptr : comment.constData());
    // Cleared before the status check, so that the destructor does not close the handle again when
    // this throws.
    m_d->handle = nullptr;
    if (status != ZIP_OK)
        throw std::runtime_error("Cannot close zip archive");
}
