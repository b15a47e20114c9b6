#pragma once

#include "TEquipmentDriver.h"
#include "TKipnetTreadmillThread.h"

#include <memory>

// A Kip Machines treadmill (or an ergometer on the Kipnet bus) on a serial
// port, driven by its own worker thread that starts with the driver. Once the
// worker has ended on a failure every operation answers false.
class TKipnetTreadmill : public TEquipmentDriver
{
public:
    explicit TKipnetTreadmill(const char* portName,
        const TKipnetTreadmillThread::Timing& timing = TKipnetTreadmillThread::Timing());
    // Stops the worker, which stops the belt first when needed. Never waits on
    // a device time-out.
    ~TKipnetTreadmill() override;

    bool isAvailable() override;
    bool start() override;
    bool stop() override;
    bool apply() override;
    // "speed" (km/h), "incline" (%) or "workload" (W), any letter case;
    // other names are ignored.
    bool setValue(const char* name, double value) override;

    const TKipnetTreadmillThread& worker() const { return *m_worker; }

private:
    std::unique_ptr<TKipnetTreadmillThread> m_worker;
};
