#pragma once

#include <cstdint>

class TBlockWindow;

// A block filter for TFilteredSignal: writes the blockSize output samples of
// the window's block. Owned by whoever built it, never by the view.
class TFilterKernel
{
public:
    virtual ~TFilterKernel() = default;
    virtual void apply(TBlockWindow& window, int16_t* out) = 0;
};
