#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QIODevice;

// Reads a zip archive through minizip over a QFile. Archives are outside
// input: members are refused when encrypted, when their size or CRC does not
// match what the archive states, and archives whose member names collide
// without regard to case are refused at opening. Member names are only ever
// compared, never used as paths. Errors are std::runtime_error.
class QZipFileExtractor : public QObject
{
public:
    // "Cannot open zip archive", "Cannot read zip archive", "Cannot read
    // comment in zip archive", "Duplicate file names in zip archive".
    explicit QZipFileExtractor(const QString& path);
    ~QZipFileExtractor() override;

    QString comment() const; // UTF-8 decoded, empty when there is none

    // Copies the member (name compared without regard to case) into the
    // device, opening it for writing when it is not open and closing it at the
    // end. False when there is no such member. With maxBytes >= 0 a larger
    // member throws "File in zip archive is too large" before it is read.
    bool readFile(const QString& name, QIODevice* device, qint64 maxBytes = -1);
    // readFile into a file at the target path, created or truncated.
    bool extractFile(const QString& name, const QString& targetPath, qint64 maxBytes = -1);
    // The size the archive declares for the member once uncompressed, -1
    // when there is no such member. No member is ever read past it.
    qint64 uncompressedSize(const QString& name);

private:
    void checkNames();
    void readCurrentFile(QIODevice* device, qint64 maxBytes);

    struct Private;
    std::unique_ptr<Private> m_d;
};
