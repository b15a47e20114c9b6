#include "TInputFilter.h"

#include "TError.h"
#include "TFilterTables.h"
#include "TFirFilterSet.h"
#include "TKernelFilter.h"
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
    default:
        return &TFilterTables::lowPass40Hz1000;
    }
}

} // namespace

TInputFilter::TInputFilter(TSignal* source)
    : m_source(source)
    , m_table(inputTable(source))
    , m_lowPass(std::make_unique<TKernelFilter>(
          m_table->coefficients, m_table->count, m_table->count / 2))
    , m_output(TFirFilterSet::createRing(source, source->samplingRate()))
{
    m_lowPass->setSource(m_source, 0);
    m_lowPass->setDestination(m_output.get());
}

TInputFilter::~TInputFilter() = default;

void TInputFilter::process()
{
    m_lowPass->process();
}
