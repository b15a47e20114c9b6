/*
 * The constructor solves for the three coefficients once, and apply subtracts the resulting curve
 * from a block of samples. A division by zero or a result that is not finite drops the fit to a
 * line, then to a constant.
 */
#include "TParabolaKernel.h"

#include "TBlockWindow.h"
#include "TSampleConversion.h"
#include "TSignal.h"

#include <cmath>

TParabolaKernel::TParabolaKernel(double x0, double y0, double x1, double y1, double x2, double y2)
{
    const double d = x1 - x0;
    const double s = x1 * x1 - x0 * x0;
    // The denominator is (x2 - x0)(x2 - x1): zero when x2 meets another point.
    if (d != 0.0 && x2 != x0 && x2 != x1) {
        // Subtracting the scaled first pair eliminates b: points (0, 0), (1, 1), (2, 4) give d =
        // 1, s = 1 and a = (4 - 2) / (4 - 2) = 1, then b = 0 and c = 0.
        m_a = (y2 - y0 - (y1 - y0) * (x2 - x0) / d) / (x2 * x2 - x0 * x0 - s * (x2 - x0) / d);
        m_b = (y1 - y0) / d - m_a * s / d;
        m_c = y0 - m_b * x0 - m_a * x0 * x0;
        if (std::isfinite(m_a) && std::isfinite(m_b) && std::isfinite(m_c))
            return;
    }
    m_a = 0.0;
    auto line = [this](double xa, double ya, double xb, double yb) {
        m_b = (yb - ya) / (xb - xa);
        m_c = ya - m_b * xa;
    };
    if (x2 != x0)
        line(x0, y0, x2, y2);
    else if (x1 != x0)
        line(x0, y0, x1, y1);
    else {
        m_b = 0.0;
        m_c = (y0 + y1 + y2) / 3.0;
    }
    if (!std::isfinite(m_b) || !std::isfinite(m_c)) {
        m_b = 0.0;
        m_c = (y0 + y1 + y2) / 3.0;
    }
}

void TParabolaKernel::apply(TBlockWindow& window, int16_t* out)
{
    const int blockSize = window.blockSize();
    const int length = window.source()->length();
    const long long first = static_cast<long long>(window.block()) * blockSize;
    for (int i = 0; i < blockSize; ++i) {
        const long long index = first + i;
        // Past the signal's end the rest of the block is zeroed, with no baseline subtracted.
        if (index >= length) {
            for (; i < blockSize; ++i)
                out[i] = 0;
            return;
        }
        const double x = static_cast<double>(index);
        out[i] = clampToInt16(window.sample(i) - (m_a * x * x + m_b * x + m_c));
    }
}
