/*
 * Picks a low-pass table by sampling rate and streams the source through it into a ring shaped
 * like the source; process() just advances that one filter.
 */
#include "TInputFilter.h"

#include "TBatchKernelFilter.h"
#include "TError.h"
#include "TFilterTables.h"
#include "TFirFilterSet.h"
#include "TShortRingSignal.h"

namespace {

const TFirTable* inputTable(TSignal* source)
{
    if (!source)
        throw TError("No source signal");
    switch (source->samplingRate()) {
    case 250:
        return &TFilterTables::lowPass40Hz250;
    case 500:
        return &TFilterTables::lowPass40Hz500;
    // Every other rate gets the 1000 table, so the result is never null.
    default:
        return &TFilterTables::lowPass40Hz1000;
    }
}

} // namespace

TInputFilter::TInputFilter(TSignal* source)
    : m_source(source)
    , m_table(inputTable(source))
    // In runs: the same samples as the plain kernel filter, read a block at a time.
    , m_lowPass(std::make_unique<TBatchKernelFilter>(
          m_table->coefficients, m_table->count, m_table->count / 2))
    , m_output(TFirFilterSet::createRing(source, source->samplingRate()))
{
    // Starting at 0 keeps output and source indices equal.
    m_lowPass->setSource(m_source, 0);
    m_lowPass->setDestination(m_output.get());
}

TInputFilter::~TInputFilter() = default;

void TInputFilter::process()
{
    m_lowPass->process();
}
