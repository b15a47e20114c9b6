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
}

void TStagePrompts::stageTimeLeft(double seconds)
{
    if (seconds > kPromptBefore || !m_promptArmed || m_dialog)
        return;
    m_printAtStageClose = true;
    askBloodPressure(false);
    m_promptArmed = false;
}

void TStagePrompts::leavingStage()
{
    m_printOnAccept = true;
    askBloodPressure(false);
    m_promptArmed = false;
}

void TStagePrompts::stopping()
{
    m_promptArmed = false;
    m_printAtStageClose = true;
    if (BPDialog* open = m_dialog) {
        // The open prompt becomes the modal one: its reading, its flags and the
        // time taken when it opened all stay.
        open->hide();
        open->exec();
        return;
    }
    askBloodPressure(true);
}

void TStagePrompts::stageClosed()
{
    // The window has just added the closed stage's event: the newest one.
    const int closedEvent = m_study && m_study->m_events ? m_study->m_events->count() - 1 : -1;
    m_promptArmed = true;
    if (m_dialog && m_promptEvent < 0)
        m_promptEvent = closedEvent;
    if (m_printAccepted) {
        // Asked for at an accepted prompt: printed whatever a later prompt answers.
        m_printAccepted = false;
        m_printAtStageClose = false;
        printStage(closedEvent);
        return;
    }
    if (!m_printAtStageClose)
        return;
    m_printAtStageClose = false;
    if (m_dialog)
        m_printOnAccept = true;
    else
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
    auto* dialog = new BPDialog(m_hooks.promptText ? m_hooks.promptText() : QString(), nullptr);
    // Stays above the full-screen monitor.
    dialog->setWindowFlags(Qt::WindowStaysOnTopHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    m_promptEvent = -1;
    // This object, owned by the window, is the context: an answer given after
    // it has gone reaches nothing.
    connect(dialog, &QDialog::accepted, this, [this, dialog, time] { onAccepted(*dialog, time); });
    connect(dialog, &QDialog::rejected, this, [this] {
        m_dialog = nullptr;
        m_printOnAccept = false;
        m_printAtStageClose = false;
    });
    if (modal)
        dialog->exec(); // deletes the dialog before it returns
    else
        dialog->show();
}

void TStagePrompts::onAccepted(const BPDialog& dialog, double time)
{
    // Answered: the dialog deletes itself later, but no longer counts as open.
    m_dialog = nullptr;
    if (m_analyzer) {
        m_analyzer->setBloodPressure(dialog.systolic, dialog.diastolic, time);
        if (m_hooks.readingStored)
            m_hooks.readingStored();
    }
    if (!dialog.printRequested) {
        m_printOnAccept = false;
        m_printAtStageClose = false;
        return;
    }
    if (m_printOnAccept) {
        m_printOnAccept = false;
        printStage(m_promptEvent);
        return;
    }
    m_printAccepted = m_printAtStageClose;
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
