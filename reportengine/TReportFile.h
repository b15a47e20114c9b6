#pragma once

#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class TCheckedFile;

// A file the user trusts (a report PDF, its copy in a share), written whole or
// not at all. The bytes go to a hidden temporary beside the target, whose
// short name fits any folder whatever the target's length; every write, the
// close and the size on disk are checked, and only then does the temporary
// replace the target, in one rename. Until then, and after any failure, the
// target keeps its old bytes (or stays absent) and no temporary is left.
class TReportFile
{
public:
    // Who may read the file from its first byte on: OwnerOnly (0600) for the
    // patient reports of the private data root; Shared as the process's
    // umask gives, for copies and outputs that others in the clinic read.
    enum class Access { Shared, OwnerOnly };

    explicit TReportFile(const QString& fileName, Access access = Access::Shared);
    ~TReportFile(); // removes the temporary of a file never committed
    TReportFile(const TReportFile&) = delete;
    TReportFile& operator=(const TReportFile&) = delete;

    QIODevice* open(); // null when the temporary cannot be made
    bool commit(); // false when anything failed; the device is gone afterwards
    QString errorString() const { return m_error; } // why open or commit failed

    // Copies source over target in the same way; error receives the reason.
    static bool copy(const QString& source, const QString& target, QString* error = nullptr);

    // The fault seam of these files, as that of the study store. When set,
    // every write asks it first with the target's path, the offset and size
    // of the write, and the close with CloseOffset and 0; a non-zero errno
    // (ENOSPC for a full disk, EIO) fails that write or close as the system
    // would. An empty function removes it.
    static constexpr qint64 CloseOffset = -1;
    using WriteFault = std::function<int(const QString& target, qint64 offset, qint64 count)>;
    static void setWriteFault(WriteFault fault);

private:
    void fail(const QString& why);

    QString m_target;
    Access m_access;
    std::unique_ptr<TCheckedFile> m_file;
    QString m_error;
};
