#pragma once

// A treadmill or ergometer. The operations only leave requests for the
// driver's worker thread and return at once; false means the worker can no
// longer serve them (it has ended on a port or protocol failure).
class TEquipmentDriver
{
public:
    virtual ~TEquipmentDriver() = default;

    // False as soon as the worker has seen its port lost or given up on the
    // machine; the engine asks at every status tick.
    virtual bool isAvailable() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    // Sends the values set since the last apply.
    virtual bool apply() = 0;
    // "speed" (km/h), "incline" (%) or "workload" (W).
    virtual bool setValue(const char* name, double value) = 0;
};
