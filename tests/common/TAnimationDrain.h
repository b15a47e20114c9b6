#pragma once

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

// Drives the widgets' animations from a timer of its own, as Qt's default
// driver does, so that the end of a run can wait for the last one to end.
// An animation whose widget has gone (a line edit's clear button fading)
// runs to its end all the same, and one the process' end cuts short is never
// freed: LeakSanitizer would report it against whichever test ran last.
class TAnimationDrain : public QAnimationDriver
{
public:
    TAnimationDrain() { install(); }

    // The driver stops once no animation is left; the stopped ones delete
    // themselves later, so their deletions are delivered too.
    void waitForTheLast(int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (isRunning() && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

protected:
    void start() override
    {
        QAnimationDriver::start();
        m_timer.start(16, this);
    }

    void stop() override
    {
        m_timer.stop();
        QAnimationDriver::stop();
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_timer.timerId())
            advance();
        else
            QAnimationDriver::timerEvent(event);
    }

private:
    QBasicTimer m_timer;
};
