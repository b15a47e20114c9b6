#pragma once

#include <atomic>
#include <deque>
#include <mutex>

// Unbounded byte queue between a device's reader thread (writer) and the
// driver's thread (reader). The count is an atomic so bytesAvailable needs no
// lock; it may under-report bytes being appended at that moment.
class TByteFifo
{
public:
    TByteFifo() = default;
    TByteFifo(const TByteFifo&) = delete;
    TByteFifo& operator=(const TByteFifo&) = delete;

    // Appends count bytes at the back, all under one lock.
    void write(const char* data, int count);
    // Removes up to maxBytes bytes from the front into buffer; returns how many.
    int read(char* buffer, int maxBytes);
    int bytesAvailable() const { return m_count.load(std::memory_order_acquire); }
    void clear();

private:
    std::mutex m_mutex;
    std::deque<char> m_bytes;
    std::atomic<int> m_count { 0 };
};
