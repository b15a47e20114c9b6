#pragma once

#include <QObject>
#include <QString>

#include <vector>

class TAcqDevice;
class TAcqDriverListener;
class TSignal;

// Moves frames from an acquisition device into the live signal and tells the
// listeners after every block. The live signal and the listeners are touched
// on the GUI thread only.
class TAcqDriver : public QObject
{
    Q_OBJECT

public:
    // Neither is owned; the signal's channel count equals the device's.
    TAcqDriver(TAcqDevice* device, TSignal* signal);
    ~TAcqDriver() override;

    virtual void start() = 0;
    // Stops acquiring and waits until the worker has ended.
    virtual void stop() = 0;
    // Has the worker run the device's reset hook once.
    virtual void requestDeviceReset() = 0;
    virtual bool isElectrodeOff(int channel) = 0;
    virtual bool isElectrodeOff(const char* electrode) = 0;
    // Volts; 0.0 when unknown.
    virtual double batteryLevel() = 0;

    TAcqDevice* device() const { return m_device; }
    TSignal* signal() const { return m_signal; }

    // Listeners are not owned; they remove themselves before they die.
    void addListener(TAcqDriverListener* listener);
    void removeListener(TAcqDriverListener* listener);
    const std::vector<TAcqDriverListener*>& listeners() const { return m_listeners; }

    // The device's last error text, kept across restarts for the status line;
    // empty while none has been seen.
    QString lastDeviceError() const { return m_lastDeviceError; }

    void notifyData();
    void notifyPacemaker(int sampleOffset);
    void notifyError(const char* text);

protected:
    bool isListening(TAcqDriverListener* listener) const;

    TAcqDevice* m_device;
    TSignal* m_signal;
    std::vector<TAcqDriverListener*> m_listeners;
    QString m_lastDeviceError;
};
