#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

// A stopped QThread's own thread lets go of the thread's data in a TLS
// destructor after wait() has returned, and the leak check at exit does not
// scan TLS: on a loaded machine the check can come first and report that
// data as leaked. So the test mains end the pool's threads and wait for the
// threads still on their way out. Those run until they are gone; the ones
// that live on (Qt Script keeps one) sleep.
namespace TEndedThreads {

inline QStringList tasks()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// A thread other than this one that runs or waits to run.
inline bool othersRunnable()
{
    const QString self = QString::number(::getpid()); // the main thread's id
    for (const QString& task : tasks()) {
        if (task == self)
            continue;
        QFile stat("/proc/self/task/" + task + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        // "tid (name) state ...": the name may hold anything but the last ')'.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 'X';
        if (state == 'R' || state == 'D')
            return true;
    }
    return false;
}

// The limit is only for a thread that stays busy by design.
inline void waitFor(int startupThreads)
{
    QThreadPool::globalInstance()->waitForDone();
    QElapsedTimer timer;
    timer.start();
    int quiet = 0;
    while (tasks().size() > startupThreads && quiet < 3 && timer.elapsed() < 5000) {
        quiet = othersRunnable() ? 0 : quiet + 1;
        QThread::msleep(2);
    }
}

} // namespace TEndedThreads
