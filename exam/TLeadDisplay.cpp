/*
 * Keeps the channel settings of one trace display and passes each accepted change on through the
 * push hooks that a derived class supplies. Setters store first and push second, while getters
 * answer from the stored values alone. A channel or row outside 0 to MaxChannels - 1 is ignored by
 * setters and reads as false or -1.
 */
#include "TLeadDisplay.h"

namespace {

bool valid(int i)
{
    return i >= 0 && i < TLeadDisplay::MaxChannels;
}

} // namespace

TLeadDisplay::TLeadDisplay()
{
    for (int i = 0; i < MaxChannels; ++i) {
        m_visible[i] = true;
        m_inverted[i] = false;
        m_order[i] = i;
    }
}

// Calls pure virtual hooks, so it has to run from the derived constructor, once the display
// pointer is set, and not from this base's.
void TLeadDisplay::pushAll()
{
    for (int i = 0; i < MaxChannels; ++i) {
        pushChannelVisible(i, m_visible[i]);
        pushChannelInverted(i, m_inverted[i]);
        pushChannelOrder(i, m_order[i]);
    }
    pushAverageBeatVisible(m_averageBeatVisible);
}

bool TLeadDisplay::isChannelVisible(int channel) const
{
    return valid(channel) && m_visible[channel];
}

void TLeadDisplay::setChannelVisible(int channel, bool visible)
{
    if (!valid(channel))
        return;
    m_visible[channel] = visible;
    pushChannelVisible(channel, visible);
}

int TLeadDisplay::channelAt(int row) const
{
    return valid(row) ? m_order[row] : -1;
}

// Writes one row without swapping: after row 0 takes channel 3, row 3 still holds it too until the
// caller sets that row as well.
void TLeadDisplay::setChannelOrder(int row, int channel)
{
    if (!valid(row) || !valid(channel))
        return;
    m_order[row] = channel;
    pushChannelOrder(row, channel);
}

bool TLeadDisplay::isChannelInverted(int channel) const
{
    return valid(channel) && m_inverted[channel];
}

void TLeadDisplay::setChannelInverted(int channel, bool inverted)
{
    if (!valid(channel))
        return;
    m_inverted[channel] = inverted;
    pushChannelInverted(channel, inverted);
}

void TLeadDisplay::setAverageBeatVisible(bool visible)
{
    m_averageBeatVisible = visible;
    pushAverageBeatVisible(visible);
}
