#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>

class QThread;

// What a script gave, taken out of the engine on its own thread.
struct TScriptResult
{
    QString text; // the value's text form, or the error's
    int integer = 0; // the value as a 32-bit integer
    bool failed = false; // threw, ran out of time or never ran
};

// The script engines of a whole rendering, with one time budget for all
// their evaluations together, so that a template that never ends stops a
// report within seconds instead of once per field and record.
//
// A script that can run long lives on a thread of its own: the interpreter
// can only be interrupted from inside the event processing it does while a
// script runs, and on the rendering thread (the GUI thread for PDF output)
// that would let the user's clicks and the windows' timers run in the middle
// of a report. On its own thread it processes nothing but its own deadline,
// and the caller waits for it, so it never runs beside the caller. A plain
// expression, which ends by itself (TScriptShape), runs on the caller's
// thread in an engine that never processes events: that saves two thread
// switches on every field.
//
// Every evaluation sees the standard objects as the engine made them: a
// script that might change them (an Open one) leaves its engine behind, and
// the next script gets a new one.
class TBoundedScript
{
public:
    // mode 0 sum, 1 average, 2 count; showInGroup is the script's own variable.
    using Aggregate = std::function<double(int mode, const QString& name, bool showInGroup)>;

    static constexpr int kDefaultBudgetMs = 3000;

    explicit TBoundedScript(int budgetMs = kDefaultBudgetMs);
    ~TBoundedScript();
    TBoundedScript(const TBoundedScript&) = delete;
    TBoundedScript& operator=(const TBoundedScript&) = delete;

    // Runs the program in a global scope that holds the standard objects,
    // the given variables and, when aggregate is set, the function
    // Sum(mode, name); nothing one evaluation defines is seen by the next.
    // aggregate is called while this call waits, on either thread.
    TScriptResult evaluate(const QString& program, const QVariantMap& variables = QVariantMap(),
        const Aggregate& aggregate = Aggregate());

    void restartBudget(); // a full budget again
    int remainingMs() const { return int(m_remainingNs / 1000000); }

    static QString timeLimitText();

private:
    class TContext;
    class TWorker;
    std::unique_ptr<TContext> m_local; // plain expressions, on m_localThread
    QThread* m_localThread = nullptr;
    std::unique_ptr<TWorker> m_worker; // started for the first script that needs it
    qint64 m_budgetNs;
    qint64 m_remainingNs;
};
