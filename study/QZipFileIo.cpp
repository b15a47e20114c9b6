#include "QZipFileIo.h"

#include <QFile>

#include <unistd.h>

namespace {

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
    return file->open(qtMode) ? file : nullptr;
}

uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buf, uLong size)
{
    qint64 n = asFile(stream)->read(static_cast<char*>(buf), static_cast<qint64>(size));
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
    if (offset > static_cast<ZPOS64_T>(INT64_MAX - base))
        return -1;
    return file->seek(base + static_cast<qint64>(offset)) ? 0 : -1;
}

int ZCALLBACK closeFile(voidpf, voidpf stream)
{
    QFile* file = asFile(stream);
    bool ok = true;
    if (file->openMode() & QIODevice::WriteOnly)
        ok = file->flush() && ::fsync(file->handle()) == 0;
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
