#pragma once

#include "TEquipmentLimits.h"
#include "TEquipmentThread.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class TEquipmentPort;

// The protocol's timings; tests shorten them where timing is not the point.
struct TKipnetTreadmillTiming
{
    int pollMs = 200;
    int replyTimeoutMs = 3000;
    int writeTimeoutMs = 3000;
    int retryWaitMs = 500; // after each failed attempt
    int attempts = 3;
};

// Worker of a Kipnet treadmill (or an ergometer on the same bus): polls the
// requests left by the GUI thread and sends checksummed frames at 4800 baud,
// logging each one. It ends when asked to or on the first port or protocol
// failure, a lost line (unplug, hang-up, node gone) included, which each poll
// looks for; either way it stops the belt first if a stop is pending or the
// belt may be running and the line is still there.
class TKipnetTreadmillThread : public TEquipmentThread
{
    Q_OBJECT

public:
    static constexpr int defaultBaud = 4800;
    static constexpr char defaultAddress = '2';
    static constexpr double notSet = -999.0;
    static constexpr int speedLimit
        = static_cast<int>(TEquipmentLimits::maxSpeedKmh * 10); // tenths
    static constexpr int inclineLimit
        = static_cast<int>(TEquipmentLimits::maxInclinePercent * 10); // tenths
    static constexpr int workloadLimit = static_cast<int>(TEquipmentLimits::maxWorkloadWatts);

    using Timing = TKipnetTreadmillTiming;

    TKipnetTreadmillThread(const std::string& portName, char address = defaultAddress,
        const Timing& timing = Timing());
    ~TKipnetTreadmillThread() override;

    // "velmarix-kipnet.log" in the user's generic data folder.
    static QString logPath();

    // Sum of the bytes modulo 256; a frame carries it as two digits (mod 100).
    static int kipnetChecksum(const char* bytes, int count);
    // ";" address letters check ":", e.g. ";2ST17:".
    static std::string commandFrame(char address, const char* letters);
    // ";" address letter "%04d" check ":", e.g. ";2V005582:".
    static std::string valueFrame(char address, char letter, int value);
    // Frame values: tenths truncated (speed, incline) or watts, clamped.
    static int speedField(double kmh);
    static int inclineField(double percent);
    static int workloadField(double watts);

    // Thread-safe; each is served at a later poll, none is lost while the
    // worker is busy with an earlier one.
    void requestStart() { m_startRequested.store(true); }
    void requestStop() { m_stopRequested.store(true); }
    void requestUpdate() { m_updateRequested.store(true); }
    // "speed", "incline" or "workload", any letter case; false for another name.
    bool setValue(const char* name, double value);

protected:
    void run() override;

private:
    struct Targets
    {
        double speed;
        double incline;
        double workload;
    };

    void openLog();
    void writeLog(const std::string& text);
    void openPort();
    void closePort();
    void sendFrame(const std::string& frame, const char* command);
    void sendStop();
    void sendGo();
    void sendSpeed(double kmh);
    void sendIncline(double percent);
    void sendWorkload(double watts);
    void serveUpdate();
    void stopBelt();

    std::unique_ptr<TEquipmentPort> m_handle; // null while closed
    const std::string m_portName;
    const char m_address;
    const Timing m_timing;
    std::atomic<bool> m_startRequested { false };
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_updateRequested { false };
    std::mutex m_targetsLock;
    Targets m_targets { notSet, notSet, notSet }; // guarded by m_targetsLock
    // Worker only from here on.
    bool m_goSent = false;
    bool m_beltMayRun = false; // GO or a positive speed or load went out since the last ST
    QFile m_log;
};
