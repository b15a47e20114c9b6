/*
 * Allocates, copies and combines small arrays of doubles. Storage comes zeroed from one helper,
 * and convolution, shifting, upsampling and slicing rely on that: they write or accumulate just
 * the positions that have data. Methods with an output argument fill a local result and swap it in
 * last. The vectorized convolution has to match the plain one bit for bit, so both add their terms
 * in the same order.
 */
#include "TVector.h"

#include "TCpuVariant.h"
#include "TError.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Throws before anything is owned, so a constructor that fails here leaks nothing.
double* allocate(int n)
{
    if (n < 0)
        throw TError("Invalid vector length");
    return n > 0 ? new double[n]() : nullptr;
}

} // namespace

TVector::TVector()
    : TVector(10)
{
}

TVector::TVector(int n)
    : m_count(n)
    , m_values(allocate(n))
{
}

TVector::TVector(const double* values, int n)
    : m_count(n)
    , m_values(allocate(n))
{
    // With n of 0 the source may be null, as when an empty vector is copied.
    if (n > 0)
        std::copy(values, values + n, m_values);
}

TVector::TVector(const TVector& other)
    : TVector(other.m_values, other.m_count)
{
}

TVector::TVector(TVector&& other) noexcept
    : m_count(other.m_count)
    , m_values(other.m_values)
{
    other.m_count = 0;
    other.m_values = nullptr;
}

// The copy is made while the argument is built, so a failed allocation leaves this vector
// unchanged; the argument's destructor then frees the old array.
TVector& TVector::operator=(TVector other) noexcept
{
    swap(other);
    return *this;
}

TVector::~TVector()
{
    delete[] m_values;
}

void TVector::swap(TVector& other) noexcept
{
    std::swap(m_count, other.m_count);
    std::swap(m_values, other.m_values);
}

TVector TVector::scale(const TVector& v, double k)
{
    TVector out(v.m_count);
    for (int i = 0; i < v.m_count; ++i)
        out.m_values[i] = v.m_values[i] * k;
    return out;
}

TVector TVector::add(const TVector& a, const TVector& b)
{
    // A longer b is accepted and its tail ignored.
    if (b.m_count < a.m_count)
        throw TError("Vector lengths differ");
    TVector out(a.m_count);
    for (int i = 0; i < a.m_count; ++i)
        out.m_values[i] = a.m_values[i] + b.m_values[i];
    return out;
}

TVector TVector::convolve(const TVector& a, const TVector& b)
{
    if (a.m_count == 0 || b.m_count == 0)
        return TVector(0);
    TVector out(a.m_count + b.m_count - 1);
    // Each output collects its terms in ascending j, starting from 0.0. With a = {1, 2} and b =
    // {3, 4} the result is 3, 6 + 4 = 10, 8.
    for (int j = 0; j < b.m_count; ++j)
        for (int i = 0; i < a.m_count; ++i)
            out.m_values[i + j] += b.m_values[j] * a.m_values[i];
    return out;
}

namespace {

typedef double TQuad __attribute__((vector_size(32)));

// out[r] = sum over j < k of b[j] * x[r + k - 1 - j], j ascending as convolve
// adds them, for r < count; x holds count + k + 15 values.
inline __attribute__((always_inline)) void sumAdvanced(
    const double* b, int k, const double* x, double* out, int count)
{
    for (int r = 0; r < count; r += 16) {
        TQuad sums[4] = { {}, {}, {}, {} };
        const double* p = x + r + k - 1;
        for (int j = 0; j < k; ++j) {
            const TQuad w = TQuad {} + b[j];
            for (int v = 0; v < 4; ++v) {
                TQuad a;
                __builtin_memcpy(&a, p - j + 4 * v, sizeof a);
                sums[v] += w * a;
            }
        }
        // The last group may compute more sums than wanted: with count 20 the pass at r = 16
        // stores four and drops twelve.
        for (int i = 0; i < 16 && r + i < count; ++i)
            out[r + i] = sums[i / 4][i % 4];
    }
}

__attribute__((target("avx2"))) void sumAdvancedAvx2(
    const double* b, int k, const double* x, double* out, int count)
{
    noteBuildRan(TCpuVariant::Avx2);
    sumAdvanced(b, k, x, out, count);
}

void sumAdvancedPlain(const double* b, int k, const double* x, double* out, int count)
{
    noteBuildRan(TCpuVariant::Plain);
    sumAdvanced(b, k, x, out, count);
}

} // namespace

TVector TVector::convolveAdvanced(const TVector& a, const TVector& b, int advance)
{
    if (advance < 0 || (b.m_count > 0 && advance >= b.m_count))
        throw TError("Convolution advance out of range");
    if (a.m_count == 0 || b.m_count == 0)
        return TVector(0);
    const int n = a.m_count;
    const int k = b.m_count;
    TVector out(n + k - 1);
    // a with k - 1 zeros before and enough after: the terms convolve leaves
    // out add b[j] * 0.0 here, which leaves a sum (never -0.0) as it was.
    std::vector<double> padded(static_cast<size_t>(n) + 2 * k + 16, 0.0);
    // Starting a at k - 1 - advance makes out[r] the full convolution's value r + advance: with k
    // = 4 and advance 2, out[0] sums b[j] * a[2 - j]. The last advance outputs are not computed
    // and keep their zeros.
    std::copy(a.m_values, a.m_values + n, padded.begin() + (k - 1 - advance));
    chooseVariant(sumAdvancedAvx2, sumAdvancedAvx2, sumAdvancedPlain)(
        b.m_values, k, padded.data(), out.m_values, n + k - 1 - advance);
    return out;
}

TVector TVector::shift(const TVector& a, int k)
{
    TVector out(a.m_count);
    for (int i = 0; i < a.m_count; ++i) {
        // Widened so that i - k cannot overflow for an extreme k. With k = 2, out[2] takes a[0];
        // with k = -1, out[0] takes a[1].
        const long long from = static_cast<long long>(i) - k;
        if (from >= 0 && from < a.m_count)
            out.m_values[i] = a.m_values[from];
    }
    return out;
}

TVector TVector::upsample2(const TVector& a)
{
    if (a.m_count == 0)
        return TVector(0);
    TVector out(2 * a.m_count - 1);
    for (int i = 0; i < a.m_count; ++i)
        out.m_values[2 * i] = a.m_values[i];
    return out;
}

double TVector::mean(const TVector& a)
{
    if (a.m_count == 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < a.m_count; ++i)
        sum += a.m_values[i];
    return sum / a.m_count;
}

void TVector::decimateMean(TVector& out, const TVector& in, int factor)
{
    if (factor < 1)
        factor = 1;
    // Leftover inputs are dropped: 10 values at factor 4 give 2 means and ignore the last two.
    TVector result(in.m_count / factor);
    for (int k = 0; k < result.m_count; ++k) {
        double sum = 0.0;
        for (int j = 0; j < factor; ++j)
            sum += in.m_values[k * factor + j];
        result.m_values[k] = sum / factor;
    }
    // Swapping at the end lets out and in be the same vector.
    out.swap(result);
}

void TVector::minMax(double& min, double& max) const
{
    if (m_count == 0) {
        min = max = 0.0;
        return;
    }
    min = max = m_values[0];
    for (int i = 1; i < m_count; ++i) {
        if (m_values[i] > max)
            max = m_values[i];
        else if (m_values[i] < min)
            min = m_values[i];
    }
}

void TVector::slice(TVector& out, int start, int count) const
{
    TVector result(count > 0 ? count : 0);
    for (int k = 0; k < result.m_count; ++k) {
        // Widened so that a start near the int limit cannot overflow.
        const long long i = static_cast<long long>(start) + k;
        if (i >= 0 && i < m_count)
            result.m_values[k] = m_values[i];
    }
    out.swap(result);
}
