#pragma once

#include "TBeatListener.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDecimator;
class TMemoryBeatList;
class TShortRingSignal;
class TWaveletQrsDetector;

// The live analysis path of the examination engine, without a device: frames
// at the device rate go into the raw ring, the decimator fills the 250 Hz
// analysis ring, and the detector runs once 0.2 s beyond its delay has come,
// exactly as the engine does on each data block.
class TAnalysisChain : public TBeatListener
{
public:
    struct Beat
    {
        double time; // s, the beat time on the analysis signal
        int status; // 0 normal, -1 excluded by the detector
    };

    // Device-shaped rings: 16-bit codes over +-fullScale.
    TAnalysisChain(int channelCount, int samplingRate, double fullScale,
        const std::vector<std::string>& channelNames);
    ~TAnalysisChain() override;

    // One data block as the acquisition driver hands it over.
    void feed(const int16_t* frames, int frameCount);
    // End of input, as when a recording stops: every complex up to the end is reported.
    void finish();

    const std::vector<Beat>& beats() const { return m_beats; }
    void onBeat(TBeatDetector* detector, TBeat& beat) override;

private:
    int m_channelCount;
    std::unique_ptr<TShortRingSignal> m_rawRing;
    std::unique_ptr<TShortRingSignal> m_analysisRing;
    std::unique_ptr<TDecimator> m_decimator;
    std::unique_ptr<TMemoryBeatList> m_beatList;
    std::unique_ptr<TWaveletQrsDetector> m_detector;
    std::vector<Beat> m_beats;
};
