#pragma once

#include "TBeatDelineator.h"
#include "TVector.h"

// Delineation on the quadratic-spline wavelet scales of the QRS detector:
// QRS onset and offset from the W2 extrema around the R wave, the P wave
// (onset, peak, offset) from W4. The examination engine's ST measurement
// places its isoelectric, J and ST points from these. No T wave points.
class TWaveletDelineator : public TBeatDelineator
{
public:
    static constexpr int Scales = 4;

    TWaveletDelineator();

    void delineate(const TVector& wave, int rate, int fiducial, int limit) override;

    const TVector& kernel(int scale) const { return m_kernels[scale]; } // scale 0..3 = W1..W4

private:
    TVector m_kernels[Scales];
};
