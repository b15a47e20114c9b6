#pragma once

#include "TSignal.h"
#include "TSignalListener.h"

class TFilterKernel;

// A lazily filtered view of a recorded signal: block b is computed on first
// read from source blocks b - 1, b, b + 1 and then stays in the view's block
// cache. Takes no samples of its own (the appends only notify). Lives no
// longer than its source and kernels, which it does not own.
class TFilteredSignal : public TSignal, public TSignalListener
{
public:
    // One kernel or null (pass-through) per source channel.
    TFilteredSignal(TSignal* source, TFilterKernel** channelKernels);
    // One kernel for every channel.
    TFilteredSignal(TSignal* source, TFilterKernel* kernel);
    ~TFilteredSignal() override;

    int getSample(int channel, int index) override;
    // Reads are bounded by the block count, not the length.
    void getSamples(int channel, int start, int count, double* out) override;
    int16_t* getBlock(int channel, int block) override;

    // Follows the source's length and block count; cached blocks stay.
    void signalChanged() override;

    TSignal* source() const { return m_source; }

private:
    TFilteredSignal(TSignal* source, TFilterKernel* kernel, TFilterKernel** channelKernels);

    TSignal* m_source;
    TFilterKernel* m_wholeKernel = nullptr;
    TFilterKernel* m_channelKernels[MaxChannels] = {};
};
