#include "QZipFileCreator.h"

#include "QZipFileIo.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <stdexcept>
#include <vector>
#include <zip.h>

namespace {

const qint64 kChunkBytes = 32768;

} // namespace

struct QZipFileCreator::Private
{
    ~Private()
    {
        if (handle)
            zipClose(handle, nullptr); // errors have nobody to go to here
    }

    QFile file;
    zipFile handle = nullptr; // null once closed
    QString comment;
};

QZipFileCreator::QZipFileCreator(const QString& path)
    : m_d(std::make_unique<Private>())
{
    m_d->file.setFileName(path);
    zlib_filefunc64_def functions;
    fillQFileFunctions(functions, &m_d->file);
    QByteArray name = QFile::encodeName(path);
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
    m_d->handle = nullptr;
    if (status != ZIP_OK)
        throw std::runtime_error("Cannot close zip archive");
}
