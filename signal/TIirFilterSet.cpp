#include "TIirFilterSet.h"

#include "TError.h"
#include "TFilterKernel.h"
#include "TFilterTables.h"
#include "TFilteredSignal.h"
#include "TFirFilterSet.h"
#include "TFirKernel.h"
#include "TIirKernel.h"
#include "TParabolaKernel.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Mean of count samples from start; samples outside the signal count as 0.
double meanOf(TSignal* signal, int channel, int start, int count)
{
    std::vector<double> samples(count);
    signal->getSamples(channel, start, count, samples.data());
    double sum = 0.0;
    for (double v : samples)
        sum += v;
    return sum / count;
}

std::unique_ptr<TIirKernel> iirKernel(const TIirTable& t, int margin)
{
    return std::make_unique<TIirKernel>(t.b, t.a, t.order, margin, true, 1);
}

} // namespace

TIirFilterSet::TIirFilterSet(TSignal* source, int)
    : m_source(source)
    , m_output(source)
{
    if (!source)
        throw TError("No source signal");
    build(false, false, false);
}

TIirFilterSet::TIirFilterSet(TSignal* source, const TBeatList*)
    : TIirFilterSet(source, 0)
{
}

TIirFilterSet::~TIirFilterSet()
{
    clear();
}

const TParabolaKernel* TIirFilterSet::baselineKernel(int channel) const
{
    return channel >= 0 && channel < TSignal::MaxChannels ? m_baselineKernels[channel].get()
                                                          : nullptr;
}

void TIirFilterSet::clear()
{
    // Each view listens to the one before it: take them down from the end.
    for (int v = ViewCount - 1; v >= 0; --v)
        m_views[v].reset();
    for (auto& k : m_baselineKernels)
        k.reset();
    m_highPassKernel.reset();
    m_mainsKernel.reset();
    m_lowPassKernel.reset();
    m_baselineKernel.reset();
    m_lowPassTable = nullptr;
    m_output = m_source;
}

void TIirFilterSet::addView(View view, std::unique_ptr<TFilteredSignal> signal)
{
    m_views[view] = std::move(signal);
    m_output = m_views[view].get();
}

void TIirFilterSet::build(bool mainsOn, bool lowPassOn, bool baselineOn)
{
    clear();
    m_mainsOn = mainsOn;
    m_lowPassOn = lowPassOn;
    m_baselineOn = baselineOn;
    const int rate = m_source->samplingRate();
    const int length = m_source->length();

    // Subtract the line through the mean of the first 3 s (at their middle) and
    // the mean of the last 3 s (at theirs).
    const int n = m_source->secondsToSamples(3.0);
    TFilterKernel* perChannel[TSignal::MaxChannels] = {};
    for (int c = 0; c < m_source->channelCount(); ++c) {
        const double first = n > 0 ? meanOf(m_source, c, 0, n) : 0.0;
        const double last = n > 0 ? meanOf(m_source, c, length - n, n) : 0.0;
        m_baselineKernels[c] = std::make_unique<TParabolaKernel>(
            n / 2, first, length / 2, (first + last) / 2, length - n / 2, last);
        perChannel[c] = m_baselineKernels[c].get();
    }
    addView(BaselineCorrection, std::make_unique<TFilteredSignal>(m_output, perChannel));

    if (rate == 500) {
        // Its poles lie so close to the unit circle that 2000 samples of run-in
        // leave about 1% of the zero start state, a step at every block seam; a
        // run over the whole neighbouring blocks leaves 0.01%.
        const int margin = std::max(2000, m_source->blockSize());
        m_highPassKernel = iirKernel(TFilterTables::highPass500, margin);
        addView(HighPass, std::make_unique<TFilteredSignal>(m_output, m_highPassKernel.get()));
    }

    if (mainsOn && (rate == 500 || rate == 1000)) {
        if (m_mains != "50hz")
            throw std::runtime_error("pendiente - filtro no definido");
        m_mainsKernel = rate == 500 ? iirKernel(TFilterTables::notch500, 500)
                                    : iirKernel(TFilterTables::notch1000, 2000);
        addView(Mains, std::make_unique<TFilteredSignal>(m_output, m_mainsKernel.get()));
    }

    // A name or rate without a table leaves the stage out: an empty kernel would
    // show a flat line.
    const TFirTable* table = lowPassOn ? TFirFilterSet::lowPassTable(rate, m_lowPass) : nullptr;
    if (table) {
        m_lowPassTable = table;
        m_lowPassKernel
            = std::make_unique<TFirKernel>(table->coefficients, table->count, table->count / 2);
        addView(LowPass, std::make_unique<TFilteredSignal>(m_output, m_lowPassKernel.get()));
    }

    if (baselineOn && (rate == 500 || rate == 1000)) {
        m_baselineKernel = iirKernel(
            rate == 500 ? TFilterTables::baselineHighPass500 : TFilterTables::baselineHighPass1000,
            3000);
        addView(
            BaselineHighPass, std::make_unique<TFilteredSignal>(m_output, m_baselineKernel.get()));
    }
}
