#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

// Acts on modal windows from inside the event loop of the exec() that opened
// them: schedule before the click that opens one. Whatever was expected and
// never came is dropped by clear(), so it cannot catch a later test's window.
class TModalPoller
{
public:
    ~TModalPoller() { clear(); }

    // Runs act on the next visible modal window of class T.
    template <typename T> void whenModal(std::function<void(T*)> act)
    {
        auto* timer = new QTimer(qApp);
        m_timers.push_back(timer);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            act(window);
        });
        timer->start();
    }

    void clear()
    {
        for (const QPointer<QTimer>& timer : m_timers)
            delete timer.data();
        m_timers.clear();
    }

private:
    std::vector<QPointer<QTimer>> m_timers;
};
