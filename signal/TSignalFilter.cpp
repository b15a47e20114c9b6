/*
 * Supplies the base filter's destructor and the restart of reading.
 */
#include "TSignalFilter.h"

TSignalFilter::~TSignalFilter() = default;

void TSignalFilter::setSource(TSignal* source, int startPosition)
{
    m_source = source;
    m_position = startPosition;
}
