/*
 * Owns each event in a separate allocation, so pointers from add and at survive growth of the
 * list, until that event is removed.
 */
#include "TEventList.h"

#include <stdexcept>

TEventList::~TEventList() = default;

TEvent* TEventList::add()
{
    m_events.push_back(std::make_unique<TEvent>());
    return m_events.back().get();
}

TEvent* TEventList::at(int i) const
{
    if (i < 0 || i >= count())
        throw std::out_of_range("invalid vector<T> subscript");
    return m_events[static_cast<size_t>(i)].get();
}

void TEventList::remove(int i)
{
    if (i < 0 || i >= count())
        return;
    m_events.erase(m_events.begin() + i);
}
