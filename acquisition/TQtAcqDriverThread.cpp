/*
 * Polls a device until interrupted or a read falls short, and posts whole-frame blocks tagged with
 * the run. Exceptions are caught in run, since none may leave a QThread, and become an error post
 * followed by a device stop. A reader that has stopped is restarted within the same run.
 */
#include "TQtAcqDriverThread.h"

#include "TAcqDevice.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

TQtAcqDriverThread::TQtAcqDriverThread(TAcqDevice* device)
    : m_device(device)
{
}

void TQtAcqDriverThread::run()
{
    try {
        poll();
    } catch (const std::exception& e) {
        emit error(QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what()), m_run);
        stopDevice();
    } catch (...) {
        emit error(QStringLiteral("Unspecified application error"), m_run);
        stopDevice();
    }
}

void TQtAcqDriverThread::stopDevice() noexcept
{
    // A reader left running would outlive the run; a failing stop is already
    // reported through the error above.
    try {
        m_device->stop();
    } catch (...) {
    }
}

void TQtAcqDriverThread::poll()
{
    const int frameBytes = m_device->bytesPerSample() * m_device->channelCount();
    const int rate = m_device->samplingRate();
    // Also keeps the division by frameBytes below from dividing by zero.
    if (frameBytes <= 0 || rate <= 0) {
        emit error(QStringLiteral("Error: invalid device format"), m_run);
        return;
    }
    // At 500 frames a second the threshold is 50 and the maximum 2500, so a block holds 51 to 2500
    // frames.
    const int threshold = rate / 10; // frames: 100 ms
    const int maxFrames = 5 * rate; // 5 s
    QVector<char> buffer(maxFrames * frameBytes);
    bool failed = false;

    m_device->start();
    QElapsedTimer sinceStart;
    sinceStart.start();

    while (!isInterruptionRequested() && !failed) {
        // Time counts from the latest start, so a reader that dies at once is retried after a
        // second, not on each 10 ms pass.
        if (!m_device->isRunning() && sinceStart.elapsed() >= restartIntervalMs) {
            const char* text = m_device->errorString();
            emit deviceRestarted(QString::fromUtf8(text ? text : ""), m_run);
            m_device->stop();
            m_device->start();
            sinceStart.restart();
        }

        // Rounds down, leaving an incomplete frame in the device for the next pass.
        const int frames = m_device->bytesAvailable() / frameBytes;
        if (frames <= threshold) {
            msleep(10);
            continue;
        }

        const int n = std::min(frames, maxFrames);
        const int want = n * frameBytes;
        std::fill(buffer.begin(), buffer.begin() + want, 0);
        const int got = m_device->read(buffer.data(), want);
        // A short read ends the run and its partial block is not posted.
        if (got < want) {
            failed = true;
            break;
        }

        // Reads and clears the flag in one step, so a request made meanwhile is kept for the next
        // block.
        if (m_resetRequested.exchange(false))
            m_device->reset();

        // Queued to the same receiver as the data, so a pulse arrives before
        // the block that follows it.
        for (int offset = m_device->nextPacemakerOffset(); offset != 0;
             offset = m_device->nextPacemakerOffset())
            emit pacemaker(offset, m_run);

        emit data(QVector<char>(buffer.constBegin(), buffer.constBegin() + got), m_run);
    }

    if (failed) {
        // Fetched before the device is stopped, so the text describes the failed read.
        const char* text = m_device->errorString();
        emit error(QString::fromUtf8(text ? text : ""), m_run);
    }
    m_device->stop();
}
