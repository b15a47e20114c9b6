/*
 * Stores one beat's whole-beat and per-channel values in fixed arrays, each value paired with a
 * flag that tells whether it was set. Per-channel access goes through one range check against the
 * attached signal, so without a signal no measurement can be read or written. Attaching another
 * signal changes which stored values can be reached, not the values themselves.
 */
#include "TBeat.h"

#include "TSignal.h"

TBeat::TBeat()
    : TBeat(0, nullptr)
{
}

TBeat::TBeat(int index, TSignal* signal)
    : index(index)
    , signal(signal)
{
    // An unset value in range reads as -1.0 and a bad index as 0.0, so only the flags tell whether
    // a value is real.
    for (int k = 0; k < GlobalCount; ++k) {
        m_globalValue[k] = -1.0;
        m_globalValid[k] = false;
    }
    for (int c = 0; c < MaxChannels; ++c)
        for (int k = 0; k < KindCount; ++k) {
            m_measurement[c][k] = -1.0;
            m_measurementValid[c][k] = false;
        }
}

bool TBeat::validChannel(int channel, int kind) const
{
    // The null test must stay first, as the channel count is read through the pointer.
    return signal && channel >= 0 && channel < signal->channelCount() && channel < MaxChannels
        && kind >= 0 && kind < KindCount;
}

double TBeat::measurement(int channel, int kind) const
{
    return validChannel(channel, kind) ? m_measurement[channel][kind] : 0.0;
}

bool TBeat::hasMeasurement(int channel, int kind) const
{
    return validChannel(channel, kind) && m_measurementValid[channel][kind];
}

void TBeat::setMeasurement(int channel, int kind, double value)
{
    if (!validChannel(channel, kind))
        return;
    m_measurement[channel][kind] = value;
    m_measurementValid[channel][kind] = true;
}

double TBeat::globalValue(int k) const
{
    return k >= 0 && k < GlobalCount ? m_globalValue[k] : 0.0;
}

bool TBeat::hasGlobalValue(int k) const
{
    return k >= 0 && k < GlobalCount && m_globalValid[k];
}

void TBeat::setGlobalValue(int k, double value)
{
    if (k < 0 || k >= GlobalCount)
        return;
    m_globalValue[k] = value;
    m_globalValid[k] = true;
}

void TBeat::setIndex(int index, TSignal* signal)
{
    this->index = index;
    this->signal = signal;
}

void TBeat::shiftTime(double dt)
{
    startTime += dt;
    setGlobalValue(GlobalBeatTime, m_globalValue[GlobalBeatTime] + dt);
    if (!signal)
        return;
    const int channels = signal->channelCount();
    // The loop needs both limits, because a signal may have more channels than the arrays hold.
    for (int c = 0; c < channels && c < MaxChannels; ++c)
        for (int k = KindPPeak; k <= KindTPeak; ++k)
            if (m_measurementValid[c][k])
                m_measurement[c][k] += dt;
}
