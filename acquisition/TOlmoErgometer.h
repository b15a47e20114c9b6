#pragma once

#include "TEquipmentDriver.h"
#include "TOlmoErgometerThread.h"

#include <memory>

// An OLMO bicycle ergometer on a serial port, driven by its own worker
// thread that starts with the driver and ends with it, or earlier once its
// port is lost for good; from then on every operation answers false.
class TOlmoErgometer : public TEquipmentDriver
{
public:
    explicit TOlmoErgometer(const char* portName,
        const TOlmoErgometerThread::Timing& timing = TOlmoErgometerThread::Timing());
    // Stops the worker: it resets the ergometer if the port is open. Never
    // waits on a device time-out.
    ~TOlmoErgometer() override;

    bool isAvailable() override;
    bool start() override;
    bool stop() override;
    bool apply() override;
    // Any name sets the workload, in watts truncated to an integer.
    bool setValue(const char* name, double value) override;

    const TOlmoErgometerThread& worker() const { return *m_worker; }

private:
    std::unique_ptr<TOlmoErgometerThread> m_worker;
};
