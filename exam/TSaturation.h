#pragma once

class TSignal;

// Saturated stretches of a channel: samples beyond 2^(bits-1) - 2 either way,
// the codes a clipping converter reaches.
class TSaturation
{
public:
    // The bound for 2 to 31 bits; -1 (nothing saturates) for any other
    // resolution, where the formula would overflow or mark every sample.
    static int limitFor(int resolutionBits);

    // First run outside [-limit, limit] within [from, to) of the channel.
    // False for a null signal, an unknown channel or a negative limit.
    static bool findRun(const TSignal* signal, int channel, int from, int to, int limit,
        int* runStart, int* runEnd);
};
