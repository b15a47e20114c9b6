/*
 * Derives the largest unsaturated code from the resolution, then has the channel search for
 * samples beyond it on either side of zero.
 */
#include "TSaturation.h"

#include "TChannel.h"
#include "TSignal.h"

#include <cstdint>

int TSaturation::limitFor(int resolutionBits)
{
    if (resolutionBits < 2 || resolutionBits > 31)
        return -1;
    // 12 bits give 2048 - 2 = 2046, so 2047 and -2047 already count as saturated.
    return static_cast<int>((int64_t(1) << (resolutionBits - 1)) - 2);
}

bool TSaturation::findRun(
    const TSignal* signal, int channel, int from, int to, int limit, int* runStart, int* runEnd)
{
    if (signal == nullptr || limit < 0)
        return false;
    const TChannel* samples = signal->channel(channel);
    return samples != nullptr && samples->findOutOfRange(from, to, -limit, limit, runStart, runEnd);
}
