/*
 * Runs script programs against one shared time budget. evaluate asks scriptShape what it has: a
 * Plain program runs at once in the local context if the caller is on the thread that made it, and
 * anything else becomes a TJob for a worker thread, started on first need, while the caller
 * blocks. Both ways end in TContext::run, which fills the scope, evaluates, copies the result out
 * and empties the scope. The time used then comes off the budget, and with less than a millisecond
 * left a program is refused unrun.
 */
#include "TBoundedScript.h"

#include "TScriptShape.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QHash>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptProgram>
#include <QScriptValueIterator>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// How often the worker's interpreter looks at its deadline; the worst overrun.
constexpr int kPollMs = 20;
// Tags bind their values as variables, so a template has few programs; the
// inlined conditions come and go.
constexpr int kCachedPrograms = 256;

// Types other than int, double and bool go in as text, so a 64-bit 5 arrives as a string and
// adding 1 in the script gives 51.
QScriptValue toScript(const QVariant& value)
{
    switch (value.type()) {
    case QVariant::Int:
        return QScriptValue(value.toInt());
    case QVariant::Double:
        return QScriptValue(value.toDouble());
    case QVariant::Bool:
        return QScriptValue(value.toBool());
    default:
        return QScriptValue(value.toString());
    }
}

} // namespace

// One interpreter, its compiled programs and one global scope over its
// standard objects, emptied after every evaluation. Used on one thread only:
// its collector scans that thread's stack.
class TBoundedScript::TContext
{
public:
    explicit TContext(bool pollEvents)
        : m_standard(m_engine.globalObject())
        , m_scope(m_engine.newObject())
        , m_sum(m_engine.newFunction(&TContext::sumFunction, this))
    {
        if (pollEvents)
            m_engine.setProcessEventsInterval(kPollMs);
        // With the standard object as prototype, lookups fall through to it while new variables
        // land in the scope, so emptying the scope is enough to drop them.
        m_scope.setPrototype(m_standard);
        m_engine.setGlobalObject(m_scope);
    }

    ~TContext() { m_engine.setGlobalObject(m_standard); }

    QScriptEngine& engine() { return m_engine; }

    TScriptResult run(const QString& text, const QVariantMap& variables, const Aggregate& aggregate)
    {
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            m_scope.setProperty(it.key(), toScript(it.value()));
        // Set after the variables, so it wins over one of the same name.
        if (aggregate)
            m_scope.setProperty(QStringLiteral("Sum"), m_sum);
        m_aggregate = &aggregate;
        const QScriptValue value = m_engine.evaluate(program(text));
        TScriptResult result;
        // Converting an object can run a toString the script defined, so it comes before the
        // exception check and while Sum still has its aggregate.
        result.text = value.toString();
        result.integer = value.toInt32();
        result.failed = m_engine.hasUncaughtException();
        m_engine.clearExceptions();
        m_aggregate = nullptr;
        // Removes declared variables and functions as well.
        QScriptValueIterator it(m_scope);
        while (it.hasNext()) {
            it.next();
            it.remove();
        }
        return result;
    }

private:
    const QScriptProgram& program(const QString& text)
    {
        auto it = m_programs.find(text);
        if (it == m_programs.end()) {
            // A full cache is dropped whole: the 257th distinct text clears the 256 before it.
            if (m_programs.size() >= kCachedPrograms)
                m_programs.clear();
            it = m_programs.insert(text, QScriptProgram(text));
        }
        return it.value();
    }

    static QScriptValue sumFunction(QScriptContext* context, QScriptEngine* engine, void* self)
    {
        const Aggregate* aggregate = static_cast<TContext*>(self)->m_aggregate;
        if (!aggregate || !*aggregate)
            return QScriptValue(0);
        // Read at call time, so a script can set showInGroup before it calls Sum; unset, it counts
        // as false.
        const bool showInGroup
            = engine->globalObject().property(QStringLiteral("showInGroup")).toBool();
        return QScriptValue((*aggregate)(
            context->argument(0).toInt32(), context->argument(1).toString(), showInGroup));
    }

    // Declared first: the values below belong to it and go before it.
    QScriptEngine m_engine;
    QScriptValue m_standard;
    QScriptValue m_scope;
    QScriptValue m_sum;
    QHash<QString, QScriptProgram> m_programs;
    const Aggregate* m_aggregate = nullptr; // only while a program runs
};

namespace {

// Lives on the caller's stack. The worker may touch it only until it sets m_done, after which
// evaluate returns and the job is gone.
struct TJob
{
    QString program;
    const QVariantMap* variables = nullptr;
    const TBoundedScript::Aggregate* aggregate = nullptr;
    qint64 limitNs = 0;
    bool freshEngineAfter = false; // the program may have changed the standard objects
    TScriptResult result;
    qint64 elapsedNs = 0; // time the script ran
};

} // namespace

class TBoundedScript::TWorker : public QThread
{
public:
    // Takes one caller at a time, as there is a single job slot and a single done flag.
    TScriptResult submit(TJob& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &job;
        m_done = false;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_done; });
        return job.result;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        wait();
    }

protected:
    void run() override
    {
        // Made here rather than in a constructor, so that the engine belongs to the worker thread.
        auto context = std::make_unique<TContext>(true);
        // The interpreter processes this thread's events every kPollMs while
        // a script runs; the dispatcher wakes up for it, and the deadline is
        // looked at then. No timer is needed.
        QElapsedTimer clock;
        qint64 limitNs = 0;
        bool armed = false;
        bool timedOut = false;
        // Without a receiver object the lambda runs directly in the emitting thread, which is this
        // one, so the locals it shares with the loop need no lock.
        const QMetaObject::Connection deadline = QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
                // With 50 ms left and looks at 20, 40 and 60 ms, the script is stopped at about
                // 60.
                if (!armed || clock.nsecsElapsed() < limitNs)
                    return;
                armed = false;
                timedOut = true;
                context->engine().abortEvaluation(QScriptValue(TBoundedScript::timeLimitText()));
            });
        for (;;) {
            TJob* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_job || m_stop; });
                // A waiting job still runs after a stop request; the loop ends only when the slot
                // is empty.
                if (!m_job)
                    break;
                job = m_job;
                m_job = nullptr;
            }
            timedOut = false;
            limitNs = job->limitNs;
            clock.start();
            armed = true;
            job->result = context->run(job->program, *job->variables, *job->aggregate);
            armed = false;
            job->elapsedNs = clock.nsecsElapsed();
            // An aborted evaluation returns the limit text as an ordinary value, so the failure is
            // marked here.
            job->result.failed = job->result.failed || timedOut;
            // Copied now, because the job may be gone once m_done is set.
            const bool fresh = job->freshEngineAfter;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true; // the job belongs to the caller again
            }
            m_wake.notify_all();
            // Built while the caller goes on.
            if (fresh)
                context = std::make_unique<TContext>(true);
        }
        QObject::disconnect(deadline);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake; // both ways: a job, its end, the stop
    TJob* m_job = nullptr;
    bool m_done = false;
    bool m_stop = false;
};

// Widened before multiplying: 3000 ms is 3000000000 ns, too much for a 32-bit int. A negative
// budget counts as 0.
TBoundedScript::TBoundedScript(int budgetMs)
    : m_budgetNs(qint64(std::max(0, budgetMs)) * 1000000)
    , m_remainingNs(m_budgetNs)
{
}

TBoundedScript::~TBoundedScript()
{
    // A QThread must not be destroyed while it runs, so the worker is joined first.
    if (m_worker)
        m_worker->stop();
}

QString TBoundedScript::timeLimitText()
{
    return QStringLiteral("Error: script time limit exceeded");
}

void TBoundedScript::restartBudget()
{
    m_remainingNs = m_budgetNs;
}

TScriptResult TBoundedScript::evaluate(
    const QString& program, const QVariantMap& variables, const Aggregate& aggregate)
{
    if (m_remainingNs < 1000000) {
        m_remainingNs = 0;
        return TScriptResult { timeLimitText(), 0, true };
    }
    const TScriptShape shape = scriptShape(program);
    if (shape == TScriptShape::Plain && !m_local) {
        m_local = std::make_unique<TContext>(false);
        m_localThread = QThread::currentThread();
    }
    // The thread that brings the first Plain program keeps the local engine; Plain programs from
    // other threads go to the worker.
    if (shape == TScriptShape::Plain && m_localThread == QThread::currentThread()) {
        QElapsedTimer clock;
        clock.start();
        const TScriptResult result = m_local->run(program, variables, aggregate);
        // Nothing interrupts the local engine, so a run may use more than was left; the budget
        // then stops at 0.
        m_remainingNs = std::max<qint64>(0, m_remainingNs - clock.nsecsElapsed());
        return result;
    }
    if (!m_worker) {
        m_worker = std::make_unique<TWorker>();
        m_worker->start();
    }
    TJob job;
    job.program = program;
    job.variables = &variables;
    job.aggregate = &aggregate;
    job.limitNs = m_remainingNs;
    job.freshEngineAfter = shape == TScriptShape::Open;
    const TScriptResult result = m_worker->submit(job);
    m_remainingNs = std::max<qint64>(0, m_remainingNs - job.elapsedNs);
    return result;
}
