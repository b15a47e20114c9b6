/*
 * Implements a mutex-guarded byte queue whose size is also published in an atomic, stored after
 * each change while the lock is still held.
 */
#include "TByteFifo.h"

#include <algorithm>

void TByteFifo::write(const char* data, int count)
{
    if (!data || count <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.insert(m_bytes.end(), data, data + count);
    m_count.store(static_cast<int>(m_bytes.size()), std::memory_order_release);
}

int TByteFifo::read(char* buffer, int maxBytes)
{
    if (!buffer || maxBytes <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A short queue gives a short read: 10 bytes asked with 6 queued returns 6 and empties the
    // queue.
    const int n = std::min<int>(maxBytes, static_cast<int>(m_bytes.size()));
    std::copy(m_bytes.begin(), m_bytes.begin() + n, buffer);
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + n);
    m_count.store(static_cast<int>(m_bytes.size()), std::memory_order_release);
    return n;
}

void TByteFifo::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.clear();
    m_count.store(0, std::memory_order_release);
}
