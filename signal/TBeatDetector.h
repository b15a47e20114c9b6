#pragma once

#include "TBeat.h"
#include "TQrsDetection.h"
#include "TRrAverage.h"

#include <deque>
#include <memory>
#include <vector>

class TBeatList;
class TBeatListener;
class TSignal;
class TVector;

// Incremental beat detector over a growing multi-channel signal. Each update
// asks the concrete detector, channel by channel, for the QRS complexes of
// the new stretch, queues them per channel, combines the channels into beats,
// appends them to the beat list and tells the listeners.
//
// Life cycle: construct, setBeatList, addListener, init, update any number of
// times, clear; then init again or destroy. The signal, list and listeners
// are borrowed and must outlive the detector's use of them.
class TBeatDetector
{
public:
    static constexpr int MaxChannels = 16;

    TBeatDetector();
    TBeatDetector(const TBeatDetector&) = delete;
    TBeatDetector& operator=(const TBeatDetector&) = delete;

    // Samples [from, to) of one channel; writes the complexes it can now
    // report, in time order, and returns how many (at most the signal's block size).
    virtual int detect(int channel, int from, int to, TQrsDetection* out) = 0;
    virtual ~TBeatDetector();
    // Overrides call the base first. Clears whatever a previous run left.
    virtual void init(TSignal* signal, double startTime, double endTime);
    // Overrides call the base last. init must run again before the next update.
    virtual void clear();

    void setBeatList(TBeatList* beats) { m_beats = beats; }
    TBeatList* beatList() const { return m_beats; }
    void addListener(TBeatListener* listener);

    TSignal* signal() const { return m_signal; }
    int position() const { return m_position; }
    int delaySamples() const { return m_delaySamples; }
    int beatCounter() const { return m_beatCounter; }
    double startTime() const { return m_startTime; }
    double endTime() const { return m_endTime; }
    double positionTime() const;
    double delayTime() const;
    int queuedDetections(int channel) const;

    // Analyses up to the signal's length minus the delay, in pieces no
    // longer than the concrete detector can hold.
    void update();
    // End of input (a recording stops): analyses the stretch the look-ahead
    // held back, takes what each channel still holds and combines every
    // queued detection, so that every complex up to the end is reported. A
    // beat still held for prematurity goes out excluded, since nothing came
    // to confirm it. Detection may go on afterwards as after a pause.
    void flush();

    // Whether a window of raw samples shows clipping.
    static bool isSaturated(const TVector& window, int samplingRate, int resolutionBits);

protected:
    // The complexes a channel still holds back once its input has ended, at
    // most the signal's block size; none by default.
    virtual int flushChannel(int channel, TQrsDetection* out);

    // Queues a pass's detections, combines them across channels and emits
    // beats. At the end of input every queued detection is combined at once.
    void combineDetections(
        const TQrsDetection* const* detections, const int* counts, bool endOfInput = false);
    // One group: every channel's record carries the group position.
    void analyzeBeat(TQrsDetection* records, const bool* taken);

    TBeatList* m_beats = nullptr;
    TSignal* m_signal = nullptr;
    int m_position = 0;
    int m_delaySamples = 0;
    int m_maxChunk = 0; // longest stretch one detect call may cover; 0: no limit
    int m_beatCounter = 0;
    int m_waitCount = 0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    std::deque<TQrsDetection> m_queues[MaxChannels];
    TBeat m_previous;
    TBeat m_held;
    std::unique_ptr<TRrAverage> m_rrAverage;
    int m_lastRrUpdate = 0;
    std::vector<TBeatListener*> m_listeners;

private:
    void analyseTo(int end);
    // The steps of analyzeBeat, in order.
    bool isBeatTimeFree(double t); // drops a held beat too close to t
    void acceptLiveChannels(TQrsDetection* records, double t, bool* accepted);
    bool channelAgreement(const TQrsDetection* records, const bool* accepted, double& ratio) const;
    double measureBeat( // the beat's RR
        TBeat& beat, const TQrsDetection* records, const bool* taken, double t) const;
    bool classifyPrematurity(double ratio, double rr, bool& normal) const; // false: rejected
    void resolveHeldBeat(TBeat& beat, double rr);
    double updateRrMean(double rr, bool normal);
    // Appends and notifies. Listeners get a copy, which they may refine in
    // place: the detector's own beat stays on the analysed signal's grid.
    void emitBeat(TBeat& beat);

    std::vector<TQrsDetection> m_buffer; // detect output, blockSize records per channel
    // The amplitude test's smoothed window per channel: the samples read from
    // `first` on and the valid part of their convolution with the kernel.
    struct TSmoothedWindow
    {
        int first = 0;
        std::vector<double> samples;
        std::vector<double> smooth;
    };
    // The valid part of the smoothed window for one channel's n samples from `first`.
    const double* smoothWindow(int channel, int first, int n);

    TSmoothedWindow m_smoothedWindows[MaxChannels];
    TSmoothedWindow m_nextWindow; // buffers reused across beats
};
