#pragma once

#include "TVector.h"

#include <cmath>

// A synthetic one-second beat at 250 Hz in sample units: a Gaussian P wave,
// a Q-R-S complex of triangles around the R at index 112 and a Gaussian T.
struct TTestWave
{
    double pAmplitude = 150.0;
    double pCentre = 0.31; // s
    double qAmplitude = -100.0;
    double rAmplitude = 1000.0;
    double sAmplitude = -200.0;
    double tAmplitude = 300.0;
    double tCentre = 0.78; // s
    double tWidth = 0.045; // s, sigma

    static constexpr int Rate = 250;
    static constexpr int Fiducial = 112; // int(0.45 * 250)

    // Triangle of height a centred at c (s), half-width hw (s).
    static double triangle(double t, double c, double hw, double a)
    {
        const double d = std::fabs(t - c);
        return d < hw ? a * (1.0 - d / hw) : 0.0;
    }

    static double gauss(double t, double c, double sigma, double a)
    {
        return a * std::exp(-0.5 * (t - c) * (t - c) / (sigma * sigma));
    }

    double value(double t) const
    {
        const double r = Fiducial / double(Rate);
        return gauss(t, pCentre, 0.02, pAmplitude) + triangle(t, r - 0.028, 0.012, qAmplitude)
            + triangle(t, r, 0.02, rAmplitude) + triangle(t, r + 0.03, 0.014, sAmplitude)
            + gauss(t, tCentre, tWidth, tAmplitude);
    }

    TVector at250() const
    {
        TVector w(Rate);
        for (int i = 0; i < Rate; ++i)
            w[i] = value(i / double(Rate));
        return w;
    }

    // Each 250 Hz sample repeated: the mean reduction gives at250() back exactly.
    static TVector repeated(const TVector& w, int factor)
    {
        TVector out(w.count() * factor);
        for (int i = 0; i < out.count(); ++i)
            out[i] = w[i / factor];
        return out;
    }
};
