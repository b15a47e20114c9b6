#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A file opened for reading and writing by position (POSIX descriptor), used
// by the sample, beat and archive files and by every whole-file replacement
// of the store. Every write is checked; nothing is buffered.
class TFileHandle
{
public:
    enum Mode { Open, Create, Replace };
    enum class Outcome { Done, CannotCreate, WriteFailed };

    // Hidden names of the temporaries of replaceContents: never matched by the
    // store's file patterns, and removed by its start-up sweep.
    static constexpr const char* TemporaryPrefix = ".vxtmp-";

    // Modes of a created file, before the umask: the store's own files hold
    // patient data and stay with their owner; archives written for other
    // stations take what the user's umask allows.
    static constexpr int PrivateFile = 0600;
    static constexpr int SharedFile = 0666;

    TFileHandle() = default;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle();

    // Create never truncates: it fails when the path exists already. Replace
    // creates or truncates; a file it creates gets permissions.
    bool open(const std::string& path, Mode mode, int permissions = PrivateFile);
    bool close(); // false when the system reports a late write error
    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

    int64_t size() const; // -1 on failure
    // Bytes read (short at the end of the file), -1 on failure.
    int64_t readAt(int64_t offset, void* data, int64_t count) const;
    // Bytes written before the first failure (all of count on success).
    int64_t writeAt(int64_t offset, const void* data, int64_t count);
    bool truncate(int64_t size);
    bool sync(); // to the disk
    // Opens this handle on a second descriptor of other's open file, so that
    // another thread can sync it while other keeps writing: the two share the
    // file's write errors. False when other is closed or none is left.
    bool duplicate(const TFileHandle& other);
    // An advisory lock on the whole file (flock), without waiting, held until
    // the handle closes. False when another open of the file holds it
    // (errno EWOULDBLOCK) or the file system keeps no locks.
    bool tryLock();

    // Writes the bytes to a private temporary beside path, syncs it and renames
    // it over path, then syncs the folder: on any failure path keeps its old
    // contents (or stays absent) and the temporary is gone. CannotCreate when
    // not even the temporary could be made. The result is a private file.
    static Outcome replaceContents(const std::string& path, const void* data, int64_t count);
    // rename(2), which replaces an existing target in one step, then a sync of
    // the target's folder so that the new name survives a power cut.
    static bool renameOver(const std::string& from, const std::string& to);
    // Through the fault seam, as a sync of the folder's path.
    static bool syncFolder(const std::string& folder);

    // The fault seam of the file layer. When set, every write asks it first
    // with the path, offset and size of the write, and every sync with the
    // path (a folder's too), SyncOffset and 0; a non-zero errno fails that write or sync as the
    // system would (ENOSPC for a full disk, EIO). Set it while no other
    // thread writes files; an empty function removes it.
    static constexpr int64_t SyncOffset = -1;
    using WriteFault = std::function<int(const std::string& path, int64_t offset, int64_t count)>;
    static void setWriteFault(WriteFault fault);

private:
    int m_fd = -1;
    std::string m_path;
};
