#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>

// What a script gave, taken out of the engine on its own thread.
struct TScriptResult
{
    QString text; // the value's text form, or the error's
    int integer = 0; // the value as a 32-bit integer
    bool failed = false; // threw, ran out of time or never ran
};

// One script engine for a whole rendering, with one time budget for all its
// evaluations together, so that a template that never ends stops a report
// within seconds instead of once per field and record.
//
// The engine lives on a thread of its own: the interpreter can only be
// interrupted from inside the event processing it does while a script runs,
// and on the rendering thread (the GUI thread for PDF output) that would let
// the user's clicks and the windows' timers run in the middle of a report.
// On its own thread it processes nothing but its own deadline. The caller
// waits for each evaluation, so the engine never runs beside the caller.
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

    // Runs the program in a fresh global scope that holds the standard
    // objects, the given variables and, when aggregate is set, the function
    // Sum(mode, name); nothing one evaluation defines is seen by the next.
    // aggregate is called on the engine's thread while this call waits.
    TScriptResult evaluate(const QString& program, const QVariantMap& variables = QVariantMap(),
        const Aggregate& aggregate = Aggregate());

    void restartBudget(); // a full budget again
    int remainingMs() const { return int(m_remainingNs / 1000000); }

    static QString timeLimitText();

private:
    class TWorker;
    std::unique_ptr<TWorker> m_worker;
    qint64 m_budgetNs;
    qint64 m_remainingNs;
};
