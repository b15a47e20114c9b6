#include "TBoundedScript.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QTimer>

TBoundedScript::TBoundedScript(int timeLimitMs)
    : m_timeLimitMs(timeLimitMs)
{
    m_engine.setProcessEventsInterval(50);
}

QScriptValue TBoundedScript::evaluate(const QString& program)
{
    bool timedOut = false;
    QObject guard; // lives on this thread, so the timer fires inside the engine's polling
    if (QAbstractEventDispatcher::instance()) {
        QTimer::singleShot(m_timeLimitMs, &guard, [this, &timedOut] {
            timedOut = true;
            m_engine.abortEvaluation(
                QScriptValue(QStringLiteral("Error: script time limit exceeded")));
        });
    }
    QScriptValue result = m_engine.evaluate(program);
    m_failed = timedOut || m_engine.hasUncaughtException();
    return result;
}
