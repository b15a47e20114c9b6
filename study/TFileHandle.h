#pragma once

#include <cstdint>
#include <string>

// A file opened for reading and writing by position (POSIX descriptor), used
// by the sample and beat files. Every write is checked; nothing is buffered.
class TFileHandle
{
public:
    enum Mode { Open, Create };

    TFileHandle() = default;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle();

    // Create never truncates: it fails when the path exists already.
    bool open(const std::string& path, Mode mode);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    int64_t size() const; // -1 on failure
    // Bytes read (short at the end of the file), -1 on failure.
    int64_t readAt(int64_t offset, void* data, int64_t count) const;
    // Bytes written before the first failure (all of count on success).
    int64_t writeAt(int64_t offset, const void* data, int64_t count);
    bool truncate(int64_t size);
    bool sync(); // to the disk

private:
    int m_fd = -1;
};
