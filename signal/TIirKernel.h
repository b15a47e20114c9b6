#pragma once

#include "TFilterKernel.h"

#include <vector>

// Recursive filter over a block, run over `margin` samples of the
// neighbouring blocks on each side so that it has settled inside the block.
// With `backward` a second, reversed run gives zero phase. Feedback
// coefficients a[1..order] enter with a plus sign; a[0] is unused.
class TIirKernel : public TFilterKernel
{
public:
    // Both arrays hold order + 1 values and are copied; TError for order < 0.
    TIirKernel(const double* b, const double* a, int order, int margin, bool backward, int passes);

    void apply(TBlockWindow& window, int16_t* out) override;

private:
    std::vector<double> m_b;
    std::vector<double> m_a;
    int m_order;
    int m_margin;
    bool m_backward;
    int m_passes;
};
