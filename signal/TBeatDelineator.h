#pragma once

class TVector;

// Finds the P, QRS and T boundaries in one channel of an average beat: a
// waveform with the R wave at a known index. This base class holds the twelve
// result points and is the slope delineator of the resting review: it sets P
// onset, QRS onset and offset and T offset. Points are sample indexes into
// the input waveform, 0 meaning not found; every call sets all twelve.
//
// The work is done at 250 Hz: faster waveforms are reduced by rate / 250 and
// the points scaled back. Rates below 250 are refused (all points 0).
class TBeatDelineator
{
public:
    static constexpr int BaseRate = 250;

    TBeatDelineator() = default;
    virtual ~TBeatDelineator() = default;

    // fiducial: index of the R wave; limit: search span in samples at rate,
    // about one RR interval.
    virtual void delineate(const TVector& wave, int rate, int fiducial, int limit);

    int pOnset() const { return m_pOnset; }
    int pPeak() const { return m_pPeak; }
    int pOffset() const { return m_pOffset; }
    int qrsOnset() const { return m_qrsOnset; }
    int fiducial() const { return m_fiducial; }
    int qPoint() const { return m_qPoint; }
    int rPoint() const { return m_rPoint; }
    int sPoint() const { return m_sPoint; }
    int qrsOffset() const { return m_qrsOffset; }
    int tOnset() const { return m_tOnset; }
    int tPeak() const { return m_tPeak; }
    int tOffset() const { return m_tOffset; }

    // The zero-phase smoothing used here: the full convolution with the
    // kernel advanced by kernel.count / 2, cut to x.count values.
    static TVector smooth(const TVector& x, const TVector& kernel);

protected:
    void clearPoints();

    int m_pOnset = 0;
    int m_pPeak = 0;
    int m_pOffset = 0;
    int m_qrsOnset = 0;
    int m_fiducial = 0;
    int m_qPoint = 0;
    int m_rPoint = 0;
    int m_sPoint = 0;
    int m_qrsOffset = 0;
    int m_tOnset = 0;
    int m_tPeak = 0;
    int m_tOffset = 0;

private:
    static int qrsOnsetSearch(const TVector& w, int fd);
    static int qrsOffsetSearch(const TVector& w, int fd, int on);
    static int pOnsetSearch(const TVector& w, int on, int ld);
    static int tOffsetSearch(const TVector& w, int off, int ld);
};
