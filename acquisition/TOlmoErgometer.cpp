/*
 * Passes driver calls to a worker thread as requests and reports whether that worker is still
 * serving, not whether the ergometer has obeyed.
 */
#include "TOlmoErgometer.h"

#include "TEquipmentValue.h"

TOlmoErgometer::TOlmoErgometer(const char* portName, const TOlmoErgometerThread::Timing& timing)
    : m_worker(std::make_unique<TOlmoErgometerThread>(
        portName ? portName : "", TOlmoErgometerThread::defaultBaud, timing))
{
    m_worker->start();
}

TOlmoErgometer::~TOlmoErgometer()
{
    m_worker->stopAndWait();
}

bool TOlmoErgometer::isAvailable()
{
    return m_worker->isServing();
}

bool TOlmoErgometer::start()
{
    m_worker->requestStart();
    return m_worker->isServing();
}

bool TOlmoErgometer::stop()
{
    m_worker->requestStop();
    return m_worker->isServing();
}

bool TOlmoErgometer::apply()
{
    m_worker->requestUpdate();
    return m_worker->isServing();
}

bool TOlmoErgometer::setValue(const char*, double value)
{
    int watts = 0;
    // NaN or infinity is refused here, before the stored target changes. With no limit given, the
    // default of 1000000 applies.
    if (!TEquipmentValue::truncate(value, watts))
        return false;
    m_worker->setTargetWorkload(watts);
    return m_worker->isServing();
}
