/*
 * Keeps the listener list and fans data, pacemaker and error events out to it. Each notify method
 * runs the handlers one after another on the calling thread. The device and signal pointers are
 * only stored here.
 */
#include "TAcqDriver.h"

#include "TAcqDriverListener.h"

#include <algorithm>

TAcqDriver::TAcqDriver(TAcqDevice* device, TSignal* signal)
    : m_device(device)
    , m_signal(signal)
{
}

TAcqDriver::~TAcqDriver() = default;

// A listener added twice hears each event twice; removeListener then drops both entries.
void TAcqDriver::addListener(TAcqDriverListener* listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

void TAcqDriver::removeListener(TAcqDriverListener* listener)
{
    m_listeners.erase(
        std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// Each notification walks a copy, skipping listeners removed meanwhile: a
// handler may remove itself or another listener.
bool TAcqDriver::isListening(TAcqDriverListener* listener) const
{
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void TAcqDriver::notifyData()
{
    // The copy keeps the loop valid when a handler adds or removes listeners; one added during the
    // loop is told from the next event on.
    const std::vector<TAcqDriverListener*> listeners = m_listeners;
    for (TAcqDriverListener* listener : listeners)
        if (isListening(listener))
            listener->onData(this);
}

void TAcqDriver::notifyPacemaker(int sampleOffset)
{
    const std::vector<TAcqDriverListener*> listeners = m_listeners;
    for (TAcqDriverListener* listener : listeners)
        if (isListening(listener))
            listener->onPacemaker(this, sampleOffset);
}

void TAcqDriver::notifyError(const char* text)
{
    const std::vector<TAcqDriverListener*> listeners = m_listeners;
    for (TAcqDriverListener* listener : listeners)
        if (isListening(listener))
            listener->onError(this, text);
}
