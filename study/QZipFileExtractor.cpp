#include "QZipFileExtractor.h"

#include "QZipFileIo.h"

#include <QFile>
#include <QFileDevice>
#include <QIODevice>

#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <unzip.h>
#include <vector>
#include <zlib.h>

namespace {

const int kChunkBytes = 32768;
// A stored name has at most 65535 bytes.
const uLong kNameBufferBytes = 65536;

// The folding minizip's case-insensitive lookup uses: ASCII letters only.
std::string foldCase(const char* name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

// Closes the current member on every way out.
class MemberGuard
{
public:
    explicit MemberGuard(unzFile handle)
        : m_handle(handle)
    {
    }
    ~MemberGuard()
    {
        if (m_handle)
            unzCloseCurrentFile(m_handle);
    }
    int release()
    {
        unzFile handle = m_handle;
        m_handle = nullptr;
        return unzCloseCurrentFile(handle);
    }

private:
    unzFile m_handle;
};

[[noreturn]] void corrupt()
{
    throw std::runtime_error("Corrupt file read from zip archive");
}

} // namespace

struct QZipFileExtractor::Private
{
    // Also runs when the constructor throws after opening.
    ~Private()
    {
        if (handle)
            unzClose(handle);
    }

    QFile file;
    unzFile handle = nullptr;
    QString comment;
};

QZipFileExtractor::QZipFileExtractor(const QString& path)
    : m_d(std::make_unique<Private>())
{
    m_d->file.setFileName(path);
    zlib_filefunc64_def functions;
    fillQFileFunctions(functions, &m_d->file);
    QByteArray name = QFile::encodeName(path);
    m_d->handle = unzOpen2_64(name.constData(), &functions);
    if (!m_d->handle)
        throw std::runtime_error("Cannot open zip archive");
    unz_global_info64 global;
    if (unzGetGlobalInfo64(m_d->handle, &global) != UNZ_OK)
        throw std::runtime_error("Cannot read zip archive");
    if (global.size_comment > 0) {
        std::vector<char> text(global.size_comment + 1);
        int n = unzGetGlobalComment(m_d->handle, text.data(), static_cast<uLong>(text.size()));
        if (n < 0)
            throw std::runtime_error("Cannot read comment in zip archive");
        m_d->comment = QString::fromUtf8(text.data(), n);
    }
    checkNames();
}

QZipFileExtractor::~QZipFileExtractor() = default;

QString QZipFileExtractor::comment() const
{
    return m_d->comment;
}

// The lookup takes the first of two names that differ only in case, so which
// one an archive delivers would depend on member order: refuse the archive.
// Walking the directory also rejects one that is cut short.
void QZipFileExtractor::checkNames()
{
    std::vector<char> name(kNameBufferBytes + 1);
    std::set<std::string> seen;
    int status = unzGoToFirstFile(m_d->handle);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(
                m_d->handle, &info, name.data(), kNameBufferBytes, nullptr, 0, nullptr, 0)
            != UNZ_OK)
            throw std::runtime_error("Cannot read zip archive");
        name[std::min<uLong>(info.size_filename, kNameBufferBytes)] = '\0';
        if (!seen.insert(foldCase(name.data())).second)
            throw std::runtime_error("Duplicate file names in zip archive");
        status = unzGoToNextFile(m_d->handle);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE)
        throw std::runtime_error("Cannot read zip archive");
}

bool QZipFileExtractor::readFile(const QString& name, QIODevice* device, qint64 maxBytes)
{
    QByteArray utf8 = name.toUtf8();
    int status = unzLocateFile(m_d->handle, utf8.constData(), 2 /* case-insensitive */);
    if (status == UNZ_END_OF_LIST_OF_FILE || status == UNZ_PARAMERROR)
        return false;
    if (status != UNZ_OK)
        throw std::runtime_error("Cannot read zip archive");
    readCurrentFile(device, maxBytes);
    return true;
}

bool QZipFileExtractor::extractFile(const QString& name, const QString& targetPath, qint64 maxBytes)
{
    QFile target(targetPath);
    return readFile(name, &target, maxBytes);
}

qint64 QZipFileExtractor::uncompressedSize(const QString& name)
{
    QByteArray utf8 = name.toUtf8();
    int status = unzLocateFile(m_d->handle, utf8.constData(), 2 /* case-insensitive */);
    if (status == UNZ_END_OF_LIST_OF_FILE || status == UNZ_PARAMERROR)
        return -1;
    unz_file_info64 info;
    if (status != UNZ_OK
        || unzGetCurrentFileInfo64(m_d->handle, &info, nullptr, 0, nullptr, 0, nullptr, 0)
            != UNZ_OK)
        throw std::runtime_error("Cannot read zip archive");
    // Stated sizes above the qint64 range cannot be real; they read as the largest.
    return info.uncompressed_size > static_cast<ZPOS64_T>(std::numeric_limits<qint64>::max())
        ? std::numeric_limits<qint64>::max()
        : static_cast<qint64>(info.uncompressed_size);
}

// minizip checks the CRC only when a member was read to its stated end and
// trusts the stated size, so both are checked here on the bytes delivered.
void QZipFileExtractor::readCurrentFile(QIODevice* device, qint64 maxBytes)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_d->handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw std::runtime_error("Cannot get file info from zip archive");
    // Bit 0: traditional encryption, bit 6: strong encryption.
    if (info.flag & 0x41)
        throw std::runtime_error("Cannot read encrypted file in zip archive");
    if (maxBytes >= 0 && info.uncompressed_size > static_cast<ZPOS64_T>(maxBytes))
        throw std::runtime_error("File in zip archive is too large");
    if (unzOpenCurrentFile(m_d->handle) != UNZ_OK)
        throw std::runtime_error("Cannot open file in zip archive");
    MemberGuard member(m_d->handle);

    std::vector<char> buffer(kChunkBytes);
    int n = unzReadCurrentFile(m_d->handle, buffer.data(), kChunkBytes);
    if (n < 0)
        throw std::runtime_error("Cannot read file in zip archive");
    if (!device->isOpen() && !device->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Cannot create file from zip archive");
    ZPOS64_T total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        total += static_cast<ZPOS64_T>(n);
        if (total > info.uncompressed_size)
            corrupt();
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
        if (device->write(buffer.data(), n) != n)
            throw std::runtime_error("Cannot write file from zip archive");
        n = unzReadCurrentFile(m_d->handle, buffer.data(), kChunkBytes);
        if (n < 0)
            throw std::runtime_error("Cannot read file in zip archive");
    }
    if (auto* file = qobject_cast<QFileDevice*>(device)) {
        // Extracted files are renamed into place next: their data must be on the disk first.
        if (!file->flush() || (file->handle() >= 0 && ::fsync(file->handle()) != 0))
            throw std::runtime_error("Cannot write file from zip archive");
    }
    device->close();
    if (member.release() != UNZ_OK || total != info.uncompressed_size || crc != info.crc)
        corrupt();
}
