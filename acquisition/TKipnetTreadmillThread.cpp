/*
 * Runs a treadmill's serial dialogue on its own thread, so that callers leave flags and target
 * values instead of waiting for replies. run() opens the port, takes at most one request per poll
 * and turns it into frames, which sendFrame() repeats until a reply of the right length comes or
 * the attempts run out. The request flags are atomic and the targets sit behind a mutex; the port,
 * the log and the belt flag belong to the worker. A failure or an interruption leaves the loop,
 * and stopBelt() then runs before the port is closed.
 */
#include "TKipnetTreadmillThread.h"

#include "TEquipmentPort.h"
#include "TEquipmentValue.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

namespace {

const char* const logName = "velmarix-kipnet.log";
const char* const lostText = "Port lost";

// The closing stop goes out while the owner waits in its destructor: one
// attempt under short deadlines, so destruction stays well under a second.
constexpr int finalWriteMs = 150;
constexpr int finalReplyMs = 300;

// The sum skips the leading ";". For ";2ST" it is 50 + 83 + 84 = 217, and its last two digits give
// "17".
void appendCheck(std::string& frame)
{
    const int s = TKipnetTreadmillThread::kipnetChecksum(
        frame.data() + 1, static_cast<int>(frame.size()) - 1);
    frame += static_cast<char>('0' + (s / 10) % 10);
    frame += static_cast<char>('0' + s % 10);
    frame += ':';
}

} // namespace

TKipnetTreadmillThread::TKipnetTreadmillThread(
    const std::string& portName, char address, const Timing& timing)
    : m_portName(portName)
    , m_address(address)
    , m_timing(timing)
{
}

TKipnetTreadmillThread::~TKipnetTreadmillThread()
{
    stopAndWait();
}

QString TKipnetTreadmillThread::logPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        return QString();
    return QString("%1/%2").arg(folder, logName);
}

int TKipnetTreadmillThread::kipnetChecksum(const char* bytes, int count)
{
    unsigned sum = 0;
    // The cast keeps bytes above 127 from being added as negative numbers where char is signed.
    for (int i = 0; i < count; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    return static_cast<int>(sum % 256);
}

std::string TKipnetTreadmillThread::commandFrame(char address, const char* letters)
{
    std::string frame = ";";
    frame += address;
    frame += std::string(letters, 2);
    appendCheck(frame);
    return frame;
}

std::string TKipnetTreadmillThread::valueFrame(char address, char letter, int value)
{
    char digits[16];
    // Four digits with leading zeros: 5.5 km/h arrives as 55 and becomes "0055". The checksum of
    // "2V0055" is 338 mod 256 = 82. sendFrame() relies on this width when it looks for "0000".
    std::snprintf(digits, sizeof digits, "%04d", value);
    std::string frame = ";";
    frame += address;
    frame += letter;
    frame += digits;
    appendCheck(frame);
    return frame;
}

int TKipnetTreadmillThread::speedField(double kmh)
{
    // truncate() leaves v alone for NaN or infinity, so such a speed is sent as 0, as is a
    // negative one.
    int v = 0;
    TEquipmentValue::truncate(kmh * 10.0, v, speedLimit);
    return std::max(0, v);
}

int TKipnetTreadmillThread::inclineField(double percent)
{
    int v = 0;
    TEquipmentValue::truncate(percent * 10.0, v, inclineLimit);
    return std::max(0, v);
}

int TKipnetTreadmillThread::workloadField(double watts)
{
    int v = 0;
    TEquipmentValue::truncate(watts, v, workloadLimit);
    return std::max(0, v);
}

bool TKipnetTreadmillThread::setValue(const char* name, double value)
{
    // strcasecmp must not be given a null pointer.
    if (!name)
        return false;
    std::lock_guard<std::mutex> lock(m_targetsLock);
    if (::strcasecmp(name, "speed") == 0)
        m_targets.speed = value;
    else if (::strcasecmp(name, "incline") == 0)
        m_targets.incline = value;
    else if (::strcasecmp(name, "workload") == 0)
        m_targets.workload = value;
    else
        return false;
    return true;
}

void TKipnetTreadmillThread::openLog()
{
    const QString path = logPath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_log.setFileName(path);
    // A log that cannot be opened is only a missing log.
    m_log.open(QIODevice::WriteOnly | QIODevice::Append);
}

void TKipnetTreadmillThread::writeLog(const std::string& text)
{
    if (!m_log.isOpen())
        return;
    m_log.write(text.data(), static_cast<qint64>(text.size()));
    // Flushed after each entry, so the log is current even if the program ends abruptly.
    m_log.flush();
}

void TKipnetTreadmillThread::openPort()
{
    if (m_handle)
        return;
    m_handle = std::make_unique<TEquipmentPort>(
        m_portName, defaultBaud, m_timing.replyTimeoutMs, m_timing.writeTimeoutMs);
    m_handle->setCancelCheck([this] { return isInterruptionRequested(); });
}

void TKipnetTreadmillThread::closePort()
{
    m_handle.reset();
}

// Sends one frame and returns only once it is answered; otherwise it throws, which ends run(). An
// interruption is checked after each transfer, so that a transfer cut short by it is not taken for
// a bad reply and retried.
void TKipnetTreadmillThread::sendFrame(const std::string& frame, const char* command)
{
    writeLog(">> " + frame + "\n");
    // Set before the write, because the machine may act on a frame whose reply gets lost. Index 2
    // is the first letter after ";" and the address. A zero speed or load does not clear the flag;
    // only an answered ST does.
    if (frame.compare(2, 2, "GO") == 0
        || ((frame[2] == 'V' || frame[2] == 'N') && frame.compare(3, 4, "0000") != 0))
        m_beltMayRun = true;
    // Replies are judged by length alone, so bytes left over from an earlier exchange could pass
    // for an answer.
    m_handle->purge();
    const int n = static_cast<int>(frame.size());
    for (int attempt = 0; attempt < m_timing.attempts; ++attempt) {
        bool ok = m_handle->write(frame.data(), n) == n;
        throwIfInterrupted();
        if (ok) {
            char reply[16];
            // The reply must be as long as the frame: 7 bytes for ";2ST17:", 10 for ";2V005582:".
            ok = m_handle->read(reply, n) == n;
            throwIfInterrupted();
        }
        if (ok) {
            if (frame.compare(2, 2, "ST") == 0)
                m_beltMayRun = false;
            return;
        }
        // The attempts are for a machine that answers badly; a line that is
        // gone is reported now.
        if (m_handle->isLost())
            throw std::runtime_error(lostText);
        // Also waits after the last attempt: with the default timing, three failures add 3 x 500 =
        // 1500 ms of pauses before the throw.
        pause(m_timing.retryWaitMs);
    }
    throw std::runtime_error(
        std::string("Kipnet device did not respond (command ") + command + ")");
}

void TKipnetTreadmillThread::sendStop()
{
    sendFrame(commandFrame(m_address, "ST"), "ST");
}

void TKipnetTreadmillThread::sendGo()
{
    sendFrame(commandFrame(m_address, "GO"), "GO");
}

void TKipnetTreadmillThread::sendSpeed(double kmh)
{
    sendFrame(valueFrame(m_address, 'V', speedField(kmh)), "V");
}

void TKipnetTreadmillThread::sendIncline(double percent)
{
    sendFrame(valueFrame(m_address, 'E', inclineField(percent)), "E");
}

void TKipnetTreadmillThread::sendWorkload(double watts)
{
    sendFrame(valueFrame(m_address, 'N', workloadField(watts)), "N");
}

void TKipnetTreadmillThread::serveUpdate()
{
    // One consistent set of values per update, whatever the GUI thread sets
    // while the frames go out.
    Targets t;
    {
        std::lock_guard<std::mutex> lock(m_targetsLock);
        t = m_targets;
    }
    // GO goes out ahead of the first positive speed or load, once in the worker's life. The unset
    // value -999 fails this test and the ones below, so such a target sends no frame, whereas a
    // speed of 0 sends "V0000" without GO.
    if ((t.speed > 0 || t.workload > 0) && !m_goSent) {
        sendGo();
        m_goSent = true;
    }
    if (t.speed >= 0)
        sendSpeed(t.speed);
    if (t.incline >= 0)
        sendIncline(t.incline);
    if (t.workload >= 0)
        sendWorkload(t.workload);
}

// Writes its frame directly rather than through sendFrame(), which would throw at once when the
// thread is being interrupted. It runs outside the try block of run(), so a missing reply is
// logged and not thrown.
void TKipnetTreadmillThread::stopBelt()
{
    const bool stopPending = m_stopRequested.exchange(false);
    if (!m_handle || m_handle->isLost() || !(stopPending || m_beltMayRun))
        return;
    const std::string frame = commandFrame(m_address, "ST");
    writeLog(">> " + frame + "\n");
    // The interruption request is normally still set here, and the check would report it to the
    // port during this last exchange.
    m_handle->setCancelCheck(nullptr);
    // The reply deadline comes first, then the write deadline: together 300 + 150 = 450 ms.
    m_handle->setTimeouts(finalReplyMs, finalWriteMs);
    m_handle->purge();
    const int n = static_cast<int>(frame.size());
    char reply[16];
    if (m_handle->write(frame.data(), n) == n && m_handle->read(reply, n) == n) {
        m_beltMayRun = false;
        return;
    }
    const char* text = "Kipnet device did not respond (command ST)";
    qDebug() << text;
    writeLog(std::string(text) + "\n");
}

void TKipnetTreadmillThread::run()
{
    // Targets and flags start cleared in the constructor: clearing them here
    // would drop what the GUI thread set before the thread got going.
    openLog();
    writeLog("Thread start, device port = " + m_portName + "\n");
    try {
        while (!isInterruptionRequested()) {
            beginPoll();
            openPort();
            // An unplugged machine is seen here, at the next poll, not at the
            // next command it would miss.
            if (m_handle->isLost())
                throw std::runtime_error(lostText);
            // Each flag is taken before its frames go out, so a request made
            // meanwhile is served at the next poll instead of being cleared.
            if (m_startRequested.exchange(false)) {
                // The belt starts with the first positive speed or load.
            } else if (m_stopRequested.exchange(false)) {
                sendStop();
            } else if (m_updateRequested.exchange(false)) {
                serveUpdate();
            }
            pause(m_timing.pollMs);
        }
    } catch (const Interrupted&) {
    } catch (const std::exception& e) {
        // An interruption has its own catch above, so a requested end does not count as a failure.
        setFailed();
        qDebug() << e.what();
        writeLog(std::string(e.what()) + "\n");
    }
    // Needs the open port, so it comes before closePort(), and it covers both ways out of the
    // loop.
    stopBelt();
    closePort();
    writeLog("Thread stop\n");
    writeLog("--------------------\n");
    m_log.close();
}
