/*
 * Keeps beats as fixed-size packed records in one zeroed allocation, with m_first and m_count
 * mapping a beat index to a ring slot. append packs into the slot after the newest beat, and get
 * unpacks through the same modulo mapping.
 */
#include "TMemoryBeatList.h"

#include "TBeat.h"
#include "TBeatRecord.h"
#include "TError.h"
#include "TSignal.h"

namespace {

int checkedCapacity(int capacity)
{
    if (capacity <= 0)
        throw TError("Invalid beat list capacity");
    return capacity;
}

} // namespace

TMemoryBeatList::TMemoryBeatList(TSignal* signal, int capacity)
    : TBeatList(signal)
    , m_recordSize(TBeatRecord::size(signal ? signal->channelCount() : 0))
    , m_channelCount(signal ? signal->channelCount() : 0)
    , m_capacity(checkedCapacity(capacity))
{
    m_records.reset(new unsigned char[static_cast<size_t>(m_capacity) * m_recordSize]());
}

TMemoryBeatList::~TMemoryBeatList() = default;

unsigned char* TMemoryBeatList::slot(int ringSlot) const
{
    return m_records.get() + static_cast<size_t>(ringSlot) * m_recordSize;
}

bool TMemoryBeatList::get(int index, TBeat& out)
{
    if (index < 0 || index >= m_count)
        return false;
    TBeatRecord::unpack(slot((m_first + index) % m_capacity), m_channelCount, index, m_signal, out);
    return true;
}

int TMemoryBeatList::append(const TBeat& beat)
{
    // With capacity 4, m_first 1 and m_count 4 this is slot (1 + 4) % 4 = 1, the oldest beat's
    // own; m_first then moves to 2 and the new beat gets index 3.
    TBeatRecord::pack(beat, m_channelCount, slot((m_first + m_count) % m_capacity));
    if (m_count < m_capacity)
        return m_count++;
    // The oldest beat was just overwritten.
    m_first = (m_first + 1) % m_capacity;
    return m_capacity - 1;
}

void TMemoryBeatList::update(const TBeat&) { }

void TMemoryBeatList::markDeleted(int) { }

void TMemoryBeatList::unmarkDeleted(int) { }
