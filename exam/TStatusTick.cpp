/*
 * Paces a status callback from two sources, data blocks and a fallback timer, which share
 * m_lastRun and the two flags. With blocks flowing, onData() queues a run once 1000 ms have passed
 * and sets the timer to 1500 ms. If the blocks then stop, the timer fires at 1500, waits another
 * 500 and runs the status at 2000.
 */
#include "TStatusTick.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <memory>
#include <utility>

TStatusTick::TStatusTick(
    QObject* parent, std::function<void()> run, std::function<long long()> clock)
    : QObject(parent)
    , m_run(std::move(run))
    , m_clock(std::move(clock))
    , m_timer(new QTimer(this))
{
    if (!m_clock) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        m_clock = [started] { return started->elapsed(); };
    }
    m_lastRun = m_clock();
    m_timer->setObjectName(QStringLiteral("statusTimer"));
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Blocks came since it was set: they bring the status, and the timer
        // looks again shortly in case they have just stopped.
        if (m_blocksSinceTimer) {
            m_blocksSinceTimer = false;
            m_timer->start(kFallbackMs - kPeriodMs);
            return;
        }
        m_timer->start(kPeriodMs);
        runNow();
    });
    m_timer->start(kPeriodMs);
}

void TStatusTick::onData()
{
    m_blocksSinceTimer = true;
    // An inactive timer means that stop() was called, so later blocks bring no status.
    if (m_queued || !m_timer->isActive() || m_clock() - m_lastRun < kPeriodMs)
        return;
    m_queued = true;
    m_timer->start(kFallbackMs);
    m_blocksSinceTimer = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // stop() or a run by the timer in between clears the flag, and this call then does
            // nothing.
            if (m_queued)
                runNow();
        },
        Qt::QueuedConnection);
}

void TStatusTick::stop()
{
    m_timer->stop();
    m_queued = false;
}

void TStatusTick::runNow()
{
    m_queued = false;
    m_lastRun = m_clock();
    m_run();
}
