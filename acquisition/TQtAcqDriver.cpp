/*
 * Runs acquisition in a worker thread and turns its queued posts into appended samples and
 * notifications in this object's thread. Each start takes a new run number, and a callback acts
 * only when its tag equals m_activeRun. Stopping or failing sets that to 0, so late posts fall
 * away without the queue being emptied.
 */
#include "TQtAcqDriver.h"

#include "TAcqDevice.h"
#include "TQtAcqDriverThread.h"
#include "TSignal.h"

#include <cstdint>

TQtAcqDriver::TQtAcqDriver(TAcqDevice* device, TSignal* signal)
    : TAcqDriver(device, signal)
    , m_thread(std::make_unique<TQtAcqDriverThread>(device))
{
    // Queued connections copy their arguments through the meta-type system, which must know this
    // type before the first post.
    qRegisterMetaType<QVector<char>>("QVector<char>");
    connect(m_thread.get(), &TQtAcqDriverThread::data, this, &TQtAcqDriver::dataCallback,
        Qt::QueuedConnection);
    connect(m_thread.get(), &TQtAcqDriverThread::pacemaker, this, &TQtAcqDriver::pacemakerCallback,
        Qt::QueuedConnection);
    connect(m_thread.get(), &TQtAcqDriverThread::error, this, &TQtAcqDriver::errorCallback,
        Qt::QueuedConnection);
    connect(m_thread.get(), &TQtAcqDriverThread::deviceRestarted, this,
        &TQtAcqDriver::deviceRestartedCallback, Qt::QueuedConnection);
}

TQtAcqDriver::~TQtAcqDriver()
{
    stop();
}

void TQtAcqDriver::start()
{
    if (m_activeRun != 0 && m_thread->isRunning())
        return;
    // A run that failed on its own may still be stopping its device.
    m_thread->wait();
    // A fresh number keeps posts of run 1 from matching run 2. The tag must be set before the
    // thread starts, as the worker reads it unguarded.
    m_activeRun = ++m_lastRun;
    m_thread->beginRun(m_activeRun);
    m_thread->start(QThread::InheritPriority);
}

// Blocks until the worker has stopped the device and returned, which can take as long as a device
// read in progress.
void TQtAcqDriver::stop()
{
    m_activeRun = 0;
    m_thread->requestInterruption();
    m_thread->wait();
}

void TQtAcqDriver::requestDeviceReset()
{
    m_thread->requestReset();
}

bool TQtAcqDriver::isElectrodeOff(int channel)
{
    return m_device->isElectrodeOff(channel);
}

bool TQtAcqDriver::isElectrodeOff(const char* electrode)
{
    return m_device->isElectrodeOff(electrode);
}

double TQtAcqDriver::batteryLevel()
{
    return m_device->batteryVoltage();
}

void TQtAcqDriver::dataCallback(QVector<char> dataBlock, int run)
{
    if (run != m_activeRun || !m_signal)
        return;
    // QVector's storage is aligned for any sample type.
    m_signal->appendInterleaved(
        reinterpret_cast<const int16_t*>(dataBlock.constData()), dataBlock.size());
    notifyData();
}

void TQtAcqDriver::pacemakerCallback(int sampleOffset, int run)
{
    if (run == m_activeRun)
        notifyPacemaker(sampleOffset);
}

void TQtAcqDriver::errorCallback(QString text, int run)
{
    if (run != m_activeRun)
        return;
    // The worker ends after an error; a handler may start a new run.
    m_activeRun = 0;
    m_lastDeviceError = text;
    // Kept in a variable so that the bytes outlive the notifyError call.
    const QByteArray utf8 = text.toUtf8();
    notifyError(utf8.constData());
}

// Only records the text: the run goes on and no error is notified.
void TQtAcqDriver::deviceRestartedCallback(QString text, int run)
{
    if (run == m_activeRun && !text.isEmpty())
        m_lastDeviceError = text;
}
