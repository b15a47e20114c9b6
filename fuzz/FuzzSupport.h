#pragma once

// What the harnesses share: a Qt application object, a scratch folder of
// their own (in memory when /dev/shm exists, since imports sync every file)
// and whole-file writes. Each harness feeds one parser of outside input.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fuzz {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "velmarix-fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app
        = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

inline const QString& scratch()
{
    static QTemporaryDir* dir = new QTemporaryDir(
        QDir("/dev/shm").exists() ? "/dev/shm/vxfuzz-XXXXXX" : QDir::tempPath() + "/vxfuzz-XXXXXX");
    static const QString path = dir->path();
    return path;
}

inline QString scratchFile(const char* name)
{
    return scratch() + "/" + name;
}

inline std::string local8(const QString& path)
{
    return path.toLocal8Bit().toStdString();
}

inline bool writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size))
        == static_cast<qint64>(size);
}

// Length-prefixed parts: a little-endian 32-bit length, then that many bytes
// (cut at the end of the input); parts past the input are empty.
class Parts
{
public:
    Parts(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    QByteArray next()
    {
        if (m_size - m_at < 4) {
            m_at = m_size;
            return QByteArray();
        }
        uint32_t n = uint32_t(m_data[m_at]) | uint32_t(m_data[m_at + 1]) << 8
            | uint32_t(m_data[m_at + 2]) << 16 | uint32_t(m_data[m_at + 3]) << 24;
        m_at += 4;
        size_t take = n < m_size - m_at ? n : m_size - m_at;
        QByteArray part(reinterpret_cast<const char*>(m_data + m_at), static_cast<int>(take));
        m_at += take;
        return part;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace fuzz
