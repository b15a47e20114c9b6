#include "TFftFilter.h"

#include "TSampleConversion.h"

#include <algorithm>
#include <cmath>

namespace {

const double InputScale = 1.0 / 32768.0;
// The inverse transform carries no 1/1024: 2^-15 * 1024 * 32 = 1.
const double OutputScale = 32.0;

// cos and sin of pi j / h for j < h, for each butterfly half-span h = 1, 2, ... 512,
// the table of span h starting at entry h - 1. Built once; a function-local static
// is initialised thread-safely.
struct TTwiddles
{
    double cosine[TFftFilter::WindowLength - 1];
    double sine[TFftFilter::WindowLength - 1];

    TTwiddles()
    {
        const double pi = std::acos(-1.0);
        for (int half = 1; half < TFftFilter::WindowLength; half *= 2)
            for (int j = 0; j < half; ++j) {
                cosine[half - 1 + j] = std::cos(pi * j / half);
                sine[half - 1 + j] = std::sin(pi * j / half);
            }
    }
};

const TTwiddles& twiddles()
{
    static const TTwiddles table;
    return table;
}

// Radix-2 decimation in frequency, then the bit-reversal permutation; sign -1 for
// the forward transform, +1 for the inverse.
void transform(double* re, double* im, int n, double sign)
{
    if (n != TFftFilter::WindowLength)
        return;
    const TTwiddles& t = twiddles();
    for (int half = n / 2; half >= 1; half /= 2) {
        const double* cosine = t.cosine + half - 1;
        const double* sine = t.sine + half - 1;
        for (int first = 0; first < n; first += 2 * half) {
            double* ar = re + first;
            double* ai = im + first;
            double* br = ar + half;
            double* bi = ai + half;
            for (int j = 0; j < half; ++j) {
                const double wr = cosine[j];
                const double wi = sign * sine[j];
                const double dr = ar[j] - br[j];
                const double di = ai[j] - bi[j];
                ar[j] += br[j];
                ai[j] += bi[j];
                br[j] = dr * wr - di * wi;
                bi[j] = dr * wi + di * wr;
            }
        }
    }
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

} // namespace

TFftFilter::TFftFilter()
    : m_real(new double[TSignal::MaxChannels * WindowLength]())
    , m_imag(new double[TSignal::MaxChannels * WindowLength]())
    , m_output(new int16_t[TSignal::MaxChannels * OutputRun]())
{
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_outputs[c] = m_output.get() + c * OutputRun;
}

TFftFilter::~TFftFilter() = default;

void TFftFilter::forwardFft(double* real, double* imag, int n)
{
    transform(real, imag, n, -1.0);
}

void TFftFilter::inverseFft(double* real, double* imag, int n)
{
    transform(real, imag, n, 1.0);
}

void TFftFilter::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = std::min(m_source->channelCount(), int(TSignal::MaxChannels));
    while (m_position < length) {
        const int n = std::min(length - m_position, WindowLength - m_fill);
        for (int c = 0; c < channels; ++c) {
            double* re = m_real.get() + c * WindowLength + m_fill;
            double* im = m_imag.get() + c * WindowLength + m_fill;
            m_source->getSamples(c, m_position, n, re); // 0.0 outside the source
            for (int i = 0; i < n; ++i) {
                re[i] *= InputScale;
                im[i] = 0.0;
            }
        }
        m_position += n;
        m_fill += n;
        if (m_fill == WindowLength) {
            filterWindow(channels);
            m_destination->appendChannels(m_outputs, OutputRun);
            m_position -= WindowLength - WindowStep;
            m_fill = 0;
        }
    }
}

void TFftFilter::filterWindow(int channels)
{
    // Bins 0, 1 and 2 with their mirrors: the window's mean and its two slowest
    // waves. A bin cleared without its mirror would let half its wave through.
    static const int cleared[] = { 0, 1, 2, WindowLength - 2, WindowLength - 1 };
    for (int c = 0; c < channels; ++c) {
        double* re = m_real.get() + c * WindowLength;
        double* im = m_imag.get() + c * WindowLength;
        forwardFft(re, im, WindowLength);
        for (int bin : cleared)
            re[bin] = im[bin] = 0.0;
        inverseFft(re, im, WindowLength);
        for (int j = 0; j < OutputRun; ++j)
            m_outputs[c][j] = clampToInt16(re[OutputStart + j] * OutputScale);
    }
}
