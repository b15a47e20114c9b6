#include "TBoundedScript.h"

#include <QElapsedTimer>
#include <QObject>
#include <QScriptContext>
#include <QScriptEngine>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// How often the interpreter looks at its deadline; the worst overrun.
constexpr int kPollMs = 20;
constexpr std::chrono::microseconds kSpin(200);

struct TJob
{
    QString program;
    const QVariantMap* variables = nullptr;
    const TBoundedScript::Aggregate* aggregate = nullptr;
    int limitMs = 0;
    TScriptResult result;
};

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

class TBoundedScript::TWorker : public QThread
{
public:
    TScriptResult submit(TJob& job)
    {
        m_done.store(false);
        m_job.store(&job);
        signal();
        await([this] { return m_done.load(); });
        return job.result;
    }

    void stop()
    {
        m_stop.store(true);
        signal();
        wait();
    }

protected:
    void run() override
    {
        // Created, used and destroyed on this thread only: its collector
        // scans this thread's stack.
        QScriptEngine engine;
        engine.setProcessEventsInterval(kPollMs);
        const QScriptValue standard = engine.globalObject();
        const QScriptValue sum = engine.newFunction(&TWorker::sumFunction, this);
        for (;;) {
            await([this] { return m_job.load() || m_stop.load(); });
            TJob* job = m_job.exchange(nullptr);
            if (!job)
                break;
            execute(engine, standard, sum, *job);
            m_done.store(true);
            signal();
        }
        engine.setGlobalObject(standard);
    }

private:
    void execute(
        QScriptEngine& engine, const QScriptValue& standard, const QScriptValue& sum, TJob& job)
    {
        QScriptValue scope = engine.newObject();
        scope.setPrototype(standard);
        for (auto it = job.variables->cbegin(); it != job.variables->cend(); ++it)
            scope.setProperty(it.key(), toScript(it.value()));
        if (*job.aggregate)
            scope.setProperty(QStringLiteral("Sum"), sum);
        engine.setGlobalObject(scope);
        m_aggregate = job.aggregate;

        bool timedOut = false;
        {
            // Fires only inside the interpreter's own event processing on this
            // thread, the one place where the evaluation may be cut short.
            QTimer deadline;
            deadline.setSingleShot(true);
            deadline.setTimerType(Qt::PreciseTimer);
            QObject::connect(&deadline, &QTimer::timeout, [&] {
                timedOut = true;
                engine.abortEvaluation(QScriptValue(TBoundedScript::timeLimitText()));
            });
            deadline.start(std::max(1, job.limitMs));
            const QScriptValue value = engine.evaluate(job.program);
            job.result.text = value.toString();
            job.result.integer = value.toInt32();
            job.result.failed = timedOut || engine.hasUncaughtException();
        }
        engine.clearExceptions();
        m_aggregate = nullptr;
        engine.setGlobalObject(standard);
    }

    static QScriptValue sumFunction(QScriptContext* context, QScriptEngine* engine, void* self)
    {
        const Aggregate* aggregate = static_cast<TWorker*>(self)->m_aggregate;
        if (!aggregate || !*aggregate)
            return QScriptValue(0);
        const bool showInGroup
            = engine->globalObject().property(QStringLiteral("showInGroup")).toBool();
        return QScriptValue((*aggregate)(
            context->argument(0).toInt32(), context->argument(1).toString(), showInGroup));
    }

    // A report hands over one evaluation after another, tens of microseconds
    // apart: each side spins briefly before it sleeps, as waking a sleeping
    // thread takes longer than most evaluations.
    template <typename Ready> void await(Ready ready)
    {
        const auto giveUp = std::chrono::steady_clock::now() + kSpin;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, ready);
                return;
            }
            std::this_thread::yield();
        }
    }

    // After the flag is set: a waiter that saw it unset holds the mutex
    // until it sleeps, so this cannot slip in between.
    void signal()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<TJob*> m_job { nullptr };
    std::atomic<bool> m_done { false };
    std::atomic<bool> m_stop { false };
    const Aggregate* m_aggregate = nullptr; // only while a job runs, on this thread
};

TBoundedScript::TBoundedScript(int budgetMs)
    : m_worker(std::make_unique<TWorker>())
    , m_budgetNs(qint64(std::max(0, budgetMs)) * 1000000)
    , m_remainingNs(m_budgetNs)
{
    m_worker->start();
}

TBoundedScript::~TBoundedScript()
{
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
    const int limitMs = int(m_remainingNs / 1000000);
    if (limitMs <= 0) {
        m_remainingNs = 0;
        return TScriptResult { timeLimitText(), 0, true };
    }
    TJob job;
    job.program = program;
    job.variables = &variables;
    job.aggregate = &aggregate;
    job.limitMs = limitMs;
    QElapsedTimer clock;
    clock.start();
    const TScriptResult result = m_worker->submit(job);
    m_remainingNs = std::max<qint64>(0, m_remainingNs - clock.nsecsElapsed());
    return result;
}
