#include "TStagePrompts.h"

#include "BPDialog.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TErgoEventReport.h"
#include "TEventList.h"
#include "TStudy.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// The automatic prompt opens this long before a stage's planned end.
constexpr double kPromptBefore = 15.0;
// A reading is stamped this long before its prompt opened.
constexpr double kReadingLead = 1.0;

struct TWaitCursor
{
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

// A running stage print. The report must outlive its future.
struct TStagePrompts::TPrintJob
{
    std::unique_ptr<TErgoEventReport> report;
    QFutureWatcher<bool>* watcher = nullptr; // deleted later, never from its own signal
};

TStagePrompts::TStagePrompts(
    QWidget* window, TStudy* study, TEcgAnalyzer* analyzer, TStagePromptHooks hooks)
    : m_window(window)
    , m_study(study)
    , m_analyzer(analyzer)
    , m_hooks(std::move(hooks))
{
}

TStagePrompts::~TStagePrompts()
{
    if (m_wait != nullptr)
        m_wait->quit();
    closePrompts();
    // Jobs still printing keep running on their own copies; each watcher then
    // takes its report along and deletes both once the job has finished.
    for (std::unique_ptr<TPrintJob>& job : m_jobs) {
        QFutureWatcher<bool>* watcher = job->watcher;
        disconnect(watcher, nullptr, this, nullptr);
        job->report.release()->setParent(watcher);
        connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
        if (watcher->isFinished())
            watcher->deleteLater();
    }
}

void TStagePrompts::recordingStarted()
{
    m_promptArmed = true;
    m_closedStages = 0;
    m_stageEvents.clear();
    m_pagesAsked.clear();
}

void TStagePrompts::stageTimeLeft(double seconds)
{
    if (seconds > kPromptBefore || !m_promptArmed || m_dialog)
        return;
    askBloodPressure(false);
    m_promptArmed = false;
}

void TStagePrompts::leavingStage()
{
    askBloodPressure(false);
    m_promptArmed = false;
}

void TStagePrompts::stopping()
{
    m_promptArmed = false;
    if (BPDialog* open = m_dialog) {
        // The open prompt becomes the modal one: its reading, its stage and
        // the time taken when it opened all stay.
        open->hide();
        open->exec();
        return;
    }
    askBloodPressure(true);
}

void TStagePrompts::stageClosed(int closedEvent)
{
    const int closed = m_closedStages++;
    m_stageEvents.push_back(closedEvent);
    m_promptArmed = true;
    if (m_pagesAsked.count(closed) > 0)
        printStage(closedEvent);
}

void TStagePrompts::waitForPrints()
{
    if (m_jobs.empty())
        return;
    const TWaitCursor cursor;
    QEventLoop loop;
    m_wait = &loop;
    const QPointer<TStagePrompts> self(this);
    loop.exec();
    if (self)
        m_wait = nullptr;
}

void TStagePrompts::closePrompts()
{
    BPDialog* open = m_dialog;
    m_dialog = nullptr;
    if (!open)
        return;
    disconnect(open, nullptr, this, nullptr);
    delete open;
}

bool TStagePrompts::isPromptOpen() const
{
    return m_dialog;
}

bool TStagePrompts::isPrinting() const
{
    return !m_jobs.empty();
}

void TStagePrompts::askBloodPressure(bool modal)
{
    if (m_dialog)
        return;
    const double now = m_study && m_study->m_ecgFile ? m_study->m_ecgFile->duration() : 0.0;
    const double time = std::max(0.0, now - kReadingLead);
    const int stage = m_closedStages;
    auto* dialog = new BPDialog(m_hooks.promptText ? m_hooks.promptText() : QString(), nullptr);
    // Stays above the full-screen monitor.
    dialog->setWindowFlags(Qt::WindowStaysOnTopHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    // This object, owned by the window, is the context: an answer given after
    // it has gone reaches nothing.
    connect(dialog, &QDialog::accepted, this,
        [this, dialog, time, stage] { onAccepted(*dialog, time, stage); });
    connect(dialog, &QDialog::rejected, this, [this] { m_dialog = nullptr; });
    if (modal)
        dialog->exec(); // deletes the dialog before it returns
    else
        dialog->show();
}

void TStagePrompts::onAccepted(const BPDialog& dialog, double time, int stage)
{
    // Answered: the dialog deletes itself later, but no longer counts as open.
    m_dialog = nullptr;
    if (m_analyzer) {
        m_analyzer->setBloodPressure(dialog.systolic, dialog.diastolic, time);
        if (m_hooks.readingStored)
            m_hooks.readingStored();
    }
    if (dialog.printRequested)
        requestPage(stage);
}

void TStagePrompts::requestPage(int stage)
{
    // Asked for once, the page stands, whatever a later prompt answers.
    if (!m_pagesAsked.insert(stage).second)
        return;
    if (stage < m_closedStages)
        printStage(m_stageEvents[static_cast<size_t>(stage)]);
}

void TStagePrompts::printStage(int eventIndex)
{
    const int n = m_study && m_study->m_events ? m_study->m_events->count() : 0;
    if (n == 0)
        return;
    const int index = eventIndex >= 0 && eventIndex < n ? eventIndex : n - 1;
    const TWaitCursor cursor;
    // Readers see the last, partly filled block too.
    if (m_study->m_ecgFile)
        m_study->m_ecgFile->updateBlocks(true);
    const TStagePrintOptions o
        = m_hooks.printOptions ? m_hooks.printOptions() : TStagePrintOptions();
    auto job = std::make_unique<TPrintJob>();
    try {
        job->report = std::make_unique<TErgoEventReport>(
            m_study, index, o.averageBeat, o.notch, o.lowPass, o.baseline);
    } catch (const std::exception& e) {
        warn(QString::fromUtf8(e.what()));
        return;
    }
    job->watcher = new QFutureWatcher<bool>();
    QFutureWatcher<bool>* watcher = job->watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onPrinted(watcher); });
    watcher->setFuture(job->report->printAsync());
    m_jobs.push_back(std::move(job));
}

void TStagePrompts::onPrinted(QFutureWatcher<bool>* watcher)
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
        [watcher](const std::unique_ptr<TPrintJob>& job) { return job->watcher == watcher; });
    if (it == m_jobs.end())
        return;
    const bool printed = watcher->result();
    m_jobs.erase(it);
    watcher->deleteLater();
    if (!printed)
        warn(tr("The stage could not be printed."));
    if (m_jobs.empty() && m_wait)
        m_wait->quit();
}

void TStagePrompts::warn(const QString& text)
{
    // Not modal: Next and Stop must stay usable while it is shown.
    auto* box
        = new QMessageBox(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
