/*
 * Passes driver calls to a worker thread without waiting for the treadmill. A true result means
 * that the worker is serving, not that the command has arrived.
 */
#include "TKipnetTreadmill.h"

TKipnetTreadmill::TKipnetTreadmill(
    const char* portName, const TKipnetTreadmillThread::Timing& timing)
    : m_worker(std::make_unique<TKipnetTreadmillThread>(
        portName ? portName : "", TKipnetTreadmillThread::defaultAddress, timing))
{
    m_worker->start();
}

TKipnetTreadmill::~TKipnetTreadmill()
{
    m_worker->stopAndWait();
}

bool TKipnetTreadmill::isAvailable()
{
    return m_worker->isServing();
}

bool TKipnetTreadmill::start()
{
    m_worker->requestStart();
    return m_worker->isServing();
}

bool TKipnetTreadmill::stop()
{
    m_worker->requestStop();
    return m_worker->isServing();
}

bool TKipnetTreadmill::apply()
{
    m_worker->requestUpdate();
    return m_worker->isServing();
}

bool TKipnetTreadmill::setValue(const char* name, double value)
{
    // Only stores the target; it goes out after apply(). The worker's answer about the name is not
    // passed on.
    m_worker->setValue(name, value);
    return m_worker->isServing();
}
