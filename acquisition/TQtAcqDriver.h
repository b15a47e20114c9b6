#pragma once

#include "TAcqDriver.h"

#include <QVector>

#include <memory>

class TQtAcqDriverThread;

// The driver with a worker thread. Blocks, pacemaker pulses and errors reach
// the GUI thread through ordinary queued signals (never blocking ones: a
// blocked worker would deadlock a GUI thread that stops the driver), each
// tagged with its run; whatever a stopped run left queued is dropped.
class TQtAcqDriver : public TAcqDriver
{
    Q_OBJECT

public:
    TQtAcqDriver(TAcqDevice* device, TSignal* signal);
    // Stops a running worker before deleting it.
    ~TQtAcqDriver() override;

    void start() override;
    void stop() override;
    void requestDeviceReset() override;
    bool isElectrodeOff(int channel) override;
    bool isElectrodeOff(const char* electrode) override;
    double batteryLevel() override;

    bool isAcquiring() const { return m_activeRun != 0; }

public slots:
    void dataCallback(QVector<char> dataBlock, int run);
    void pacemakerCallback(int sampleOffset, int run);
    void errorCallback(QString text, int run);

private slots:
    void deviceRestartedCallback(QString text, int run);

private:
    std::unique_ptr<TQtAcqDriverThread> m_thread;
    int m_lastRun = 0;
    int m_activeRun = 0; // 0 while stopped: every post is stale then
};
