#include "TReportFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex g_faultMutex;
TReportFile::WriteFault g_fault;

// The injected errno for this write or close, 0 to let it through.
int injectedFault(const QString& target, qint64 offset, qint64 count)
{
    QMutexLocker lock(&g_faultMutex);
    return g_fault ? g_fault(target, offset, count) : 0;
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Counts what reached the file and keeps the first failure: a PDF writer does
// not look at what its writes return.
class TCheckedFile : public QFile
{
public:
    // Opened on a descriptor, a QFile forgets its name: it is kept here.
    TCheckedFile(const QString& path, const QString& target)
        : m_path(path)
        , m_target(target)
    {
    }

    const QString& path() const { return m_path; }
    bool removeClosed()
    {
        close();
        return QFile::remove(m_path);
    }
    qint64 written() const { return m_written; }
    QString failure() const { return m_failure; }
    void fail(const QString& why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }
    // After a failed write or flush: a write cut short by a full disk gives
    // no reason, the next attempt gets the system's.
    QString reason()
    {
        const QString first = errorString();
        return flush() ? first : errorString();
    }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (!m_failure.isEmpty())
            return -1;
        if (int error = injectedFault(m_target, m_written, len)) {
            fail(systemMessage(error));
            return -1;
        }
        for (qint64 done = 0; done < len;) {
            const qint64 n = QFile::writeData(data + done, len - done);
            if (n <= 0) {
                fail(reason());
                return -1;
            }
            done += n;
        }
        m_written += len;
        return len;
    }

private:
    QString m_path;
    QString m_target;
    qint64 m_written = 0;
    QString m_failure;
};

TReportFile::TReportFile(const QString& fileName, Access access)
    : m_target(fileName)
    , m_access(access)
{
}

TReportFile::~TReportFile()
{
    if (m_file)
        m_file->removeClosed();
}

QIODevice* TReportFile::open()
{
    // A temporary named after the target would not fit beside a name near the
    // 255-byte limit: ".vxreport-" and 8 hex digits fit any folder.
    const QString folder = QFileInfo(m_target).path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name
            = QStringLiteral("%1/.vxreport-%2")
                  .arg(folder)
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // Made with its mode: a file opened while it was still readable to
        // others would stay readable to them.
        const int fd = ::open(QFile::encodeName(name).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m_access == Access::OwnerOnly ? 0600 : 0666);
        if (fd < 0) {
            const int error = errno;
            m_error = systemMessage(error);
            if (error == EEXIST)
                continue;
            break; // not a name taken: the folder refuses
        }
        m_file = std::make_unique<TCheckedFile>(name, m_target);
        if (m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
            return m_file.get();
        m_error = m_file->errorString();
        m_file.reset();
        ::close(fd);
        QFile::remove(name);
        break;
    }
    return nullptr;
}

void TReportFile::fail(const QString& why)
{
    if (m_file)
        m_file->fail(why);
}

bool TReportFile::commit()
{
    if (!m_file)
        return false;
    TCheckedFile& file = *m_file;
    if (file.failure().isEmpty() && !file.flush())
        file.fail(file.reason());
    file.close();
    if (file.failure().isEmpty() && file.error() != QFileDevice::NoError)
        file.fail(file.errorString()); // a write the system reported late
    if (file.failure().isEmpty())
        if (int error = injectedFault(m_target, CloseOffset, 0))
            file.fail(systemMessage(error));
    const qint64 size = QFileInfo(file.path()).size();
    if (file.failure().isEmpty() && size != file.written())
        file.fail(QCoreApplication::translate("TReportFile", "only %1 of %2 bytes are on the disk")
                      .arg(size)
                      .arg(file.written()));
    if (file.failure().isEmpty()
        && std::rename(
               QFile::encodeName(file.path()).constData(), QFile::encodeName(m_target).constData())
            != 0)
        file.fail(systemMessage(errno));
    if (!file.failure().isEmpty()) {
        m_error = file.failure();
        file.removeClosed();
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

bool TReportFile::copy(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    TReportFile out(target);
    QIODevice* device = nullptr;
    if (!in.open(QIODevice::ReadOnly))
        out.m_error = in.errorString();
    else
        device = out.open();
    while (device && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) {
            out.fail(in.errorString());
            break;
        }
        if (device->write(chunk) != chunk.size())
            break; // the file keeps the reason
    }
    const bool ok = device != nullptr && out.commit();
    if (!ok && error)
        *error = out.m_error;
    return ok;
}

void TReportFile::setWriteFault(WriteFault fault)
{
    QMutexLocker lock(&g_faultMutex);
    g_fault = std::move(fault);
}
