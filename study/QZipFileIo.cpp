/*
 * Lets minizip do its archive input and output through a QFile that the caller supplies.
 * fillQFileFunctions stores the QFile as the opaque pointer, openFile opens it and returns the
 * same pointer as the stream, and the later callbacks cast that stream back. The QFile is neither
 * created nor deleted here, so it must outlive the zip handle. Opening also leaves a size on the
 * QFile as a dynamic property, which readFile consults.
 */
#include "QZipFileIo.h"

#include <QFile>
#include <QVariant>

#include <unistd.h>

namespace {

// The size of an archive opened for reading, taken once at opening.
const char* const kReadSize = "vxZipReadSize";

QFile* asFile(voidpf stream)
{
    return static_cast<QFile*>(stream);
}

voidpf ZCALLBACK openFile(voidpf opaque, const void*, int mode)
{
    QFile* file = static_cast<QFile*>(opaque);
    QIODevice::OpenMode qtMode;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        qtMode = QIODevice::ReadOnly;
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        qtMode = QIODevice::ReadWrite;
    else
        qtMode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file->open(qtMode))
        return nullptr;
    // A file open for writing can grow, so it gets -1, which turns off the end-of-archive shortcut
    // in readFile.
    file->setProperty(kReadSize, qtMode == QIODevice::ReadOnly ? file->size() : qint64(-1));
    return file;
}

uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buf, uLong size)
{
    QFile* file = asFile(stream);
    // minizip walks a member's extra field a byte at a time and goes on past
    // the end of the archive when the field claims more: answer those reads
    // here, or a small hostile archive costs a system call for every byte.
    const qint64 readSize = file->property(kReadSize).toLongLong();
    if (readSize >= 0 && file->pos() >= readSize)
        return 0;
    qint64 n = file->read(static_cast<char*>(buf), static_cast<qint64>(size));
    // A failed read looks like an empty one here; testError is what tells the two apart.
    return n < 0 ? 0 : static_cast<uLong>(n);
}

uLong ZCALLBACK writeFile(voidpf, voidpf stream, const void* buf, uLong size)
{
    qint64 n = asFile(stream)->write(static_cast<const char*>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream)
{
    qint64 pos = asFile(stream)->pos();
    return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    QFile* file = asFile(stream);
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = file->pos();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = file->size();
        break;
    default:
        return -1;
    }
    // The test keeps base + offset within int64: with base 100, an offset of INT64_MAX - 99 is
    // refused. A negative offset arrives as a huge unsigned value and is refused too.
    if (offset > static_cast<ZPOS64_T>(INT64_MAX - base))
        return -1;
    return file->seek(base + static_cast<qint64>(offset)) ? 0 : -1;
}

int ZCALLBACK closeFile(voidpf, voidpf stream)
{
    QFile* file = asFile(stream);
    bool ok = true;
    // ReadWrite contains the WriteOnly bit, so it is synced as well. flush() must come first,
    // since fsync cannot see bytes still in Qt's buffer.
    if (file->openMode() & QIODevice::WriteOnly)
        ok = file->flush() && ::fsync(file->handle()) == 0;
    // Read before close(), which can reset the error.
    ok = ok && file->error() == QFileDevice::NoError;
    file->close();
    return ok ? 0 : -1;
}

int ZCALLBACK testError(voidpf, voidpf stream)
{
    return asFile(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

} // namespace

void fillQFileFunctions(zlib_filefunc64_def& functions, QFile* file)
{
    functions.zopen64_file = openFile;
    functions.zread_file = readFile;
    functions.zwrite_file = writeFile;
    functions.ztell64_file = tellFile;
    functions.zseek64_file = seekFile;
    functions.zclose_file = closeFile;
    functions.zerror_file = testError;
    functions.opaque = file;
}
