#include "TSingleInstance.h"

TSingleInstance::TSingleInstance(const QString& key)
    : m_memory(key)
{
}

bool TSingleInstance::acquire()
{
    // Detaching the last attachment removes the segment, so this clears a
    // dead instance's segment and leaves a live one's alone.
    {
        QSharedMemory probe(m_memory.key());
        if (probe.attach())
            probe.detach();
    }
    return m_memory.create(256, QSharedMemory::ReadWrite);
}
