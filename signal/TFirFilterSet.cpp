/*
 * Builds and runs a chain of streaming filters in which each stage reads the ring of the stage
 * before it. m_output is the link: it starts as the source, addStage() hooks a new filter to it
 * and then moves it on to the new ring, so stages must be added in processing order. clear() puts
 * it back to the source, and build() begins with that. process() visits the stages in the same
 * order, so one call carries new samples through the whole chain.
 */
#include "TFirFilterSet.h"

#include "TBatchKernelFilter.h"
#include "TChannel.h"
#include "TError.h"
#include "TFftFilter.h"
#include "TFilterTables.h"
#include "TShortRingSignal.h"

// Even with every option off, a source at 500 samples per second gets the pre-filter stage; at
// other rates output() is the source itself.
TFirFilterSet::TFirFilterSet(TSignal* source)
    : m_source(source)
    , m_output(source)
{
    if (!source)
        throw TError("No source signal");
    build(false, false, false);
}

TFirFilterSet::~TFirFilterSet()
{
    clear();
}

const TFirTable* TFirFilterSet::mainsTable(int rate, const std::string& name)
{
    using namespace TFilterTables;
    // The name is checked before the rate, so an unknown name gives null at every rate instead of
    // falling through to the 60 Hz tables.
    const bool is50 = name == "50hz";
    if (!is50 && name != "60hz")
        return nullptr;
    switch (rate) {
    case 250:
        return is50 ? &notch50Hz250 : &notch60Hz250;
    case 500:
        return is50 ? &notch50Hz500 : &notch60Hz500;
    case 1000:
        return is50 ? &notch50Hz1000 : &notch60Hz1000;
    default:
        return nullptr;
    }
}

const TFirTable* TFirFilterSet::lowPassTable(int rate, const std::string& name)
{
    using namespace TFilterTables;
    if (rate == 250)
        return &lowPass40Hz250; // the one low-pass at 250, whatever the name
    if (rate != 500 && rate != 1000)
        return nullptr;
    if (name == "25hz")
        return rate == 500 ? &lowPass25Hz500 : &lowPass25Hz1000;
    if (name == "40hz")
        return rate == 500 ? &lowPass40Hz500 : &lowPass40Hz1000;
    return nullptr;
}

const TFirTable* TFirFilterSet::baselineTable(int rate)
{
    using namespace TFilterTables;
    switch (rate) {
    case 250:
        return &baselineFir250;
    case 500:
        return &baselineFir500;
    case 1000:
        return &baselineFir1000;
    default:
        return nullptr;
    }
}

std::unique_ptr<TShortRingSignal> TFirFilterSet::createRing(TSignal* like, int rate)
{
    // Capacity is counted in samples: blocks of 500 give 50000, which is 100 s at 500 samples per
    // second.
    const int block = like->blockSize();
    auto ring = std::make_unique<TShortRingSignal>(block, 100 * block, like->channelCount(), rate);
    ring->setResolution(like->resolution());
    ring->setRange(like->gainMin(), like->gainMax());
    for (int c = 0; c < like->channelCount(); ++c)
        ring->channel(c)->setName(like->channel(c)->name());
    return ring;
}

void TFirFilterSet::clear()
{
    for (TStage* s : { &m_pre, &m_mainsStage, &m_lowPassStage, &m_baseline })
        s->ring.reset();
    for (TStage* s : { &m_pre, &m_mainsStage, &m_lowPassStage, &m_baseline }) {
        s->filter.reset();
        s->table = nullptr;
    }
    // The ring it may have pointed to is gone by now.
    m_output = m_source;
}

void TFirFilterSet::addStage(
    TStage& s, std::unique_ptr<TSignalFilter> filter, const TFirTable* table)
{
    // The first stage starts at the source's current length: earlier samples are
    // never filtered. Later stages start at 0 on their fresh rings.
    auto ring = createRing(m_source, m_source->samplingRate());
    // Must come before m_output moves on, or the filter would read the ring it writes.
    filter->setSource(m_output, m_output->length());
    filter->setDestination(ring.get());
    s.filter = std::move(filter);
    s.ring = std::move(ring);
    s.table = table;
    m_output = s.ring.get();
}

void TFirFilterSet::build(bool mainsOn, bool lowPassOn, bool baselineOn)
{
    clear();
    // The flags keep what was asked for, not what was built: with mains on at a rate without a
    // notch table, mainsOn() is true while the stage's filter is null.
    m_mainsOn = mainsOn;
    m_lowPassOn = lowPassOn;
    m_baselineOn = baselineOn;
    const int rate = m_source->samplingRate();
    // A null table adds nothing and leaves m_output alone, so the next stage connects straight to
    // the previous one.
    auto kernelStage = [this](TStage& s, const TFirTable* t) {
        if (t)
            addStage(
                s, std::make_unique<TBatchKernelFilter>(t->coefficients, t->count, t->delay), t);
    };
    if (rate == 500)
        kernelStage(m_pre, &TFilterTables::preFilter500);
    if (mainsOn)
        kernelStage(m_mainsStage, mainsTable(rate, m_mains));
    // A name or rate without a table leaves its stage out: an empty kernel would
    // turn the trace into a flat line.
    if (lowPassOn)
        kernelStage(m_lowPassStage, lowPassTable(rate, m_lowPass));
    // Any other mode name adds no baseline stage. The FFT filter has no coefficient table, hence
    // the null.
    if (baselineOn) {
        if (m_mode == "fir")
            kernelStage(m_baseline, baselineTable(rate));
        else if (m_mode == "fft")
            addStage(m_baseline, std::make_unique<TFftFilter>(), nullptr);
    }
}

// A filter stops when it runs out of input and resumes at its own position on the next call, so
// this can be called after any amount of growth.
void TFirFilterSet::process()
{
    for (TStage* s : { &m_pre, &m_mainsStage, &m_lowPassStage, &m_baseline })
        if (s->filter)
            s->filter->process();
}

TFirFilterSet::TStage& TFirFilterSet::stage(Stage which)
{
    switch (which) {
    case Stage::Pre:
        return m_pre;
    case Stage::Mains:
        return m_mainsStage;
    case Stage::LowPass:
        return m_lowPassStage;
    case Stage::Baseline:
        break;
    }
    return m_baseline;
}

// Shares the switch above; the result is const again, so the cast does not leak out.
const TFirFilterSet::TStage& TFirFilterSet::stage(Stage which) const
{
    return const_cast<TFirFilterSet*>(this)->stage(which);
}

// The set keeps ownership: the pointer is good until the next build() or clear().
TSignalFilter* TFirFilterSet::stageFilter(Stage which) const
{
    return stage(which).filter.get();
}

TShortRingSignal* TFirFilterSet::stageRing(Stage which) const
{
    return stage(which).ring.get();
}

const TFirTable* TFirFilterSet::stageTable(Stage which) const
{
    return stage(which).table;
}
