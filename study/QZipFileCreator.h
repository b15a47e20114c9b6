#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QByteArray;

// Writes a zip archive through minizip over the file layer (TFileHandle): deflated members at the
// default level, no extra fields, no comments, all-zero dates, no encryption.
// Errors are std::runtime_error. One archive per object.
class QZipFileCreator : public QObject
{
public:
    // Creates or truncates the file. "Cannot create zip archive".
    explicit QZipFileCreator(const QString& path);
    ~QZipFileCreator() override; // closes the archive if still open, errors ignored

    void setComment(const QString& text); // the global comment, written by close()
    void addData(const QByteArray& bytes, const QString& name);
    // Copies the file in chunks; a file that cannot be opened or read throws
    // and never yields a member holding anything but its bytes.
    void addFile(const QString& path, const QString& name);
    // Central directory, comment and close; "Cannot close zip archive". The
    // file is flushed to the disk before the close reports success.
    void close();

private:
    void openMember(const QString& name, bool large);
    void writeMember(const char* data, qint64 count);
    void closeMember();

    struct Private;
    std::unique_ptr<Private> m_d;
};
