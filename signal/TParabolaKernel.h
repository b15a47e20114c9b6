#pragma once

#include "TFilterKernel.h"

// Subtracts the baseline y = a x^2 + b x + c (x the absolute sample index)
// fitted through three points. When the abscissas coincide there is no
// parabola: the kernel falls back to the line through two distinct points
// (the outer pair first), or to the mean of the three values.
class TParabolaKernel : public TFilterKernel
{
public:
    TParabolaKernel(double x0, double y0, double x1, double y1, double x2, double y2);

    void apply(TBlockWindow& window, int16_t* out) override;

    double a() const { return m_a; }
    double b() const { return m_b; }
    double c() const { return m_c; }

private:
    double m_a = 0.0;
    double m_b = 0.0;
    double m_c = 0.0;
};
