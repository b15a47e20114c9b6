/*
 * Each block of frames goes into a raw ring and through the base chain; beats come back through
 * onBeat, are refined against the ring and join the average. m_window keeps the recent beats
 * alongside it, so that a snapshot can list the R times of the averaged ones. A snapshot is stored
 * once when a beat passes the chosen time, or returned on demand by capture.
 */
#include "TIntervalChain.h"

TIntervalChain::TIntervalChain(int channelCount, int samplingRate, double fullScale,
    const std::vector<std::string>& channelNames, double snapshotTime)
    : TAnalysisChain(channelCount, samplingRate, fullScale, channelNames)
    , m_channelCount(channelCount)
    , m_raw(std::make_unique<TShortRingSignal>(4096, 20 * 4096, channelCount, samplingRate))
    , m_snapshotTime(snapshotTime)
{
    m_raw->setResolution(16);
    m_raw->setRange(-fullScale, fullScale);
    for (int c = 0; c < channelCount && c < static_cast<int>(channelNames.size()); ++c)
        m_raw->channel(c)->setName(channelNames[c].c_str());
    m_input = std::make_unique<TInputFilter>(m_raw.get());
    m_average = std::make_unique<TAverageBeat>(m_input->output(), Window);
}

void TIntervalChain::feedFrames(const int16_t* frames, int frameCount)
{
    // The samples enter the ring first, since refine reads them there when a beat is reported. The
    // size is in bytes, two per 16-bit code.
    m_raw->appendInterleaved(frames, frameCount * m_channelCount * 2);
    feed(frames, frameCount);
    m_input->process();
}

void TIntervalChain::onBeat(TBeatDetector* detector, TBeat& beat)
{
    TAnalysisChain::onBeat(detector, beat);
    // Captured before this beat is added, so the first beat past the chosen time is not in the
    // snapshot.
    if (m_snapshotTime >= 0.0 && !m_snapshot.taken
        && beat.globalValue(TBeat::GlobalBeatTime) > m_snapshotTime)
        m_snapshot = capture();
    // A copy: the detector's own beat stays as it reported it.
    TBeat refined = beat;
    refine(refined);
    m_average->addBeat(refined);
    m_window.push_back(refined);
    while (!m_window.empty() && refined.startTime - m_window.front().startTime >= Window)
        m_window.pop_front();
}

TAverageSnapshot TIntervalChain::capture()
{
    TAverageSnapshot s;
    s.taken = true;
    s.time = m_raw->duration();
    s.rate = m_average->signal()->samplingRate();
    s.preSamples = m_average->preSamples();
    s.beatCount = m_average->beatCount();
    s.referenceChannel = m_average->referenceChannel();
    s.meanRR = m_average->meanRR();
    for (int c = 0; c < m_channelCount; ++c)
        s.averages.push_back(m_average->channelAverage(c));
    // The same selection as the average's, to know which beats it holds.
    const int ref = s.referenceChannel;
    for (const TBeat& b : m_window) {
        const double rr = b.globalValue(TBeat::GlobalRr);
        const double mean = b.globalValue(TBeat::GlobalMeanRr);
        // Without an RR or a mean the ratio is 0 and the beat is left out. With a mean of 1.0 s,
        // an RR of 0.9 s passes and one of 0.8 s does not.
        const double ratio = rr > 0.0 && mean > 0.0 ? rr / mean : 0.0;
        if (b.hasMeasurement(ref, TBeat::KindR) && b.measurement(ref, TBeat::KindQrsPolarity) == 1.0
            && rr > 0.2 && rr < 2.0 && ratio > 0.85 && ratio < 1.2)
            s.rTimes.push_back(b.measurement(ref, TBeat::KindR));
    }
    return s;
}

void TIntervalChain::refine(TBeat& beat)
{
    static const double half[16] = { 0.0044187, 0.0050091, 0.0066567, 0.0093325, 0.0129581,
        0.0174084, 0.0225163, 0.0280805, 0.0338744, 0.0396563, 0.0451811, 0.0502114, 0.0545289,
        0.0579451, 0.0603098, 0.0615189 };
    TVector kernel(32);
    for (int i = 0; i < 16; ++i)
        kernel[i] = kernel[31 - i] = half[i];
    const int s = m_raw->secondsToSamples(beat.startTime);
    const int n = m_raw->secondsToSamples(beat.duration);
    if (n <= 0)
        return;
    for (int c = 0; c < m_channelCount; ++c) {
        TVector x(n);
        m_raw->getSamples(c, s, n, x.values());
        // The shift makes up for the 15.5-sample delay of the symmetric 32-tap kernel to within
        // half a sample, so that indexes of y line up with those of x.
        const TVector y = TVector::shift(TVector::convolve(x, kernel), -15);
        for (int kind = TBeat::KindPPeak; kind <= TBeat::KindTPeak; ++kind) {
            if (!beat.hasMeasurement(c, kind))
                continue;
            int p = m_raw->secondsToSamples(beat.measurement(c, kind)) - s;
            const bool peakOnly
                = kind == TBeat::KindPPeak || kind == TBeat::KindR || kind == TBeat::KindTPeak;
            // The scan runs upward, so the earliest extremum wins, not the nearest: with p at 100
            // and maxima at 96 and 101 the point moves to 96. If none is found, p stays and the
            // time is only rounded to a whole sample.
            for (int i = p - 6; i <= p + 6; ++i) {
                if (i < 1 || i >= y.count() - 1)
                    continue;
                const bool isMax = y[i] > y[i - 1] && y[i] > y[i + 1];
                const bool isMin = y[i] < y[i - 1] && y[i] < y[i + 1];
                if (isMax || (!peakOnly && isMin)) {
                    p = i;
                    break;
                }
            }
            beat.setMeasurement(c, kind, m_raw->sampleToSeconds(s + p));
        }
    }
}
