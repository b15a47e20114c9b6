/*
 * Convolves one block with a copied kernel, reaching across the block's edges through the window.
 * A null array or a count below 1 leaves no coefficients, and each output is then 0.
 */
#include "TFirKernel.h"

#include "TBlockWindow.h"
#include "TSampleConversion.h"

TFirKernel::TFirKernel(const double* coefficients, int count, int delay)
    : m_coefficients(coefficients && count > 0 ? coefficients : nullptr,
        coefficients && count > 0 ? coefficients + count : nullptr)
    , m_count(static_cast<int>(m_coefficients.size()))
    , m_delay(delay)
{
}

void TFirKernel::apply(TBlockWindow& window, int16_t* out)
{
    const int blockSize = window.blockSize();
    for (int i = 0; i < blockSize; ++i) {
        double sum = 0.0;
        // Count 5 and delay 2 read samples i + 2 down to i - 2, centred on i.
        for (int k = 0; k < m_count; ++k)
            sum += m_coefficients[k] * window.sample(i + m_delay - k);
        out[i] = clampToInt16(sum);
    }
}
