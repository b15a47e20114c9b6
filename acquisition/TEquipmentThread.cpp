/*
 * Implements interruptible waiting and the one-way switch from serving to failed. Stopping only
 * raises a request flag and then joins, so a looping run must keep passing through pause or
 * throwIfInterrupted to end.
 */
#include "TEquipmentThread.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int sliceMs = 5;

} // namespace

void TEquipmentThread::stopAndWait()
{
    requestInterruption();
    wait();
}

void TEquipmentThread::setFailed()
{
    // The poll first: whoever sees the worker failed also sees when.
    if (!m_serving.load())
        return;
    m_failedAtPoll.store(m_polls.load());
    m_serving.store(false);
}

void TEquipmentThread::throwIfInterrupted()
{
    if (isInterruptionRequested())
        throw Interrupted();
}

void TEquipmentThread::pause(int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
    for (;;) {
        throwIfInterrupted();
        const Clock::duration left = end - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        // The extra microsecond avoids zero-length sleeps near the end; pause(12) sleeps about 5,
        // 5 and 2 ms.
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
        QThread::usleep(static_cast<unsigned long>(std::min<long long>(us, sliceMs * 1000)));
    }
}
