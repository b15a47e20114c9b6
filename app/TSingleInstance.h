#pragma once

#include <QSharedMemory>
#include <QString>

// One running instance per user: a 256-byte shared-memory segment named by
// the key, held while this object lives.
class TSingleInstance
{
public:
    explicit TSingleInstance(const QString& key);

    // False while another live process holds the segment. A segment left by
    // a killed instance (it outlives its process on Linux) is cleared first.
    bool acquire();

private:
    QSharedMemory m_memory;
};
