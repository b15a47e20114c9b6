/*
 * Filters one block recursively in double precision, in a work array that holds the block, a
 * run-in margin and `order` extra elements on each side. A forward run fills the array, an
 * optional backward run refilters it from the right, and further passes repeat this on the result.
 * Values are saturated to int16 just once, at the end, so no rounding builds up between runs.
 */
#include "TIirKernel.h"

#include "TBlockWindow.h"
#include "TError.h"
#include "TSampleConversion.h"

#include <algorithm>

TIirKernel::TIirKernel(
    const double* b, const double* a, int order, int margin, bool backward, int passes)
    : m_order(order)
    , m_margin(std::max(0, margin))
    , m_backward(backward)
    , m_passes(std::max(1, passes))
{
    if (order < 0 || !b || !a)
        throw TError("Invalid filter coefficients");
    m_b.assign(b, b + order + 1);
    m_a.assign(a, a + order + 1);
}

void TIirKernel::apply(TBlockWindow& window, int16_t* out)
{
    const int B = window.blockSize();
    const int N = m_order;
    const int M = m_margin;
    const int E = N + M;
    // Block 1000, order 2 and margin 500 give E = 502 and 2004 elements: the forward run writes 2
    // to 2001, and the two at each end stay 0.
    const int size = B + 2 * E;
    std::vector<double> y(size, 0.0);
    std::vector<double> z;
    const double* b = m_b.data();
    const double* a = m_a.data();

    // Position i of the block is element E + i; the N elements before E - M
    // are the zero initial state.
    auto forward = [&](auto input) {
        for (int i = -M; i < B + M; ++i) {
            double v = b[0] * input(i);
            for (int k = 1; k <= N; ++k)
                v += a[k] * y[E + i - k] + b[k] * input(i - k);
            y[E + i] = v;
        }
    };
    auto backwardRun = [&]() {
        z.assign(size, 0.0);
        // Starts in the right margin to settle, and can stop at 0 because nothing left of the
        // block feeds back into it in this direction.
        for (int i = B + M - 1; i >= 0; --i) {
            double v = b[0] * y[E + i];
            for (int k = 1; k <= N; ++k)
                v += a[k] * z[E + i + k] + b[k] * y[E + i + k];
            z[E + i] = v;
        }
        y.swap(z);
    };

    forward([&](int i) { return static_cast<double>(window.sample(i)); });
    if (m_backward)
        backwardRun();
    for (int pass = 1; pass < m_passes; ++pass) {
        // Further passes filter the current result; its elements left of E count as 0.
        const std::vector<double> current = y;
        std::fill(y.begin(), y.end(), 0.0);
        forward([&](int i) { return i >= 0 && i < B + M + N ? current[E + i] : 0.0; });
        if (m_backward)
            backwardRun();
    }
    for (int i = 0; i < B; ++i)
        out[i] = clampToInt16(y[E + i]);
}
