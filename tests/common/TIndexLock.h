#pragma once

#include <QProcess>
#include <QString>

// Another process holding the store's index in a transaction of the given
// mode ("immediate", "exclusive" or "read") from hold() until release(),
// however long the store waits meanwhile.
class TIndexLock
{
public:
    TIndexLock() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~TIndexLock() { release(); }
    TIndexLock(const TIndexLock&) = delete;
    TIndexLock& operator=(const TIndexLock&) = delete;

    // True once the lock is taken.
    bool hold(const QString& index, const QString& mode)
    {
        m_out.clear();
        m_process.start(QStringLiteral(BUILD_ROOT "/tests/index-lock"), { index, mode });
        return waitFor("locked\n");
    }

    // True when the other transaction ended as it should and the process is gone.
    bool release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_out.contains("released\n");
        m_process.write("\n");
        const bool released = waitFor("released\n");
        m_process.waitForFinished(60000);
        return released && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    const QByteArray& output() const { return m_out; }

private:
    bool waitFor(const QByteArray& line)
    {
        while (!m_out.contains(line)) {
            if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
                return false;
            m_process.waitForReadyRead(1000);
            m_out += m_process.readAll();
        }
        return true;
    }

    QProcess m_process;
    QByteArray m_out;
};
