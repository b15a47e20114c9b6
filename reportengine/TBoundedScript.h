#pragma once

#include <QScriptEngine>
#include <QString>

// A fresh script engine whose evaluations stop after a time limit, so that a
// template cannot hang the program. The limit works through the thread's event
// dispatcher (every QThread has one); the engine polls it while a script runs.
class TBoundedScript
{
public:
    explicit TBoundedScript(int timeLimitMs = 2000);

    QScriptEngine& engine() { return m_engine; }

    // The script's value, or the error value when it throws or runs too long.
    QScriptValue evaluate(const QString& program);
    bool failed() const { return m_failed; }

private:
    QScriptEngine m_engine;
    int m_timeLimitMs;
    bool m_failed = false;
};
