#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class BPDialog;
class QEventLoop;
class QWidget;
template <typename T> class QFutureWatcher;
class TEcgAnalyzer;
class TStudy;

// What the stage print takes from the window when it starts.
struct TStagePrintOptions
{
    bool averageBeat = false; // the average-beat panel shown on the limb-lead display
    bool notch = true;
    bool lowPass = true;
    bool baseline = true;
};

// What the prompts ask of the window that owns them.
struct TStagePromptHooks
{
    std::function<QString()> promptText; // stage text, and load text on a second line when any
    std::function<void()> readingStored; // an accepted reading: the stage table is refreshed
    std::function<TStagePrintOptions()> printOptions; // read when a stage print starts
};

// The blood-pressure prompts of a stress test and the stage print that they
// can ask for. The stress monitor owns it (unique_ptr), creates it after the
// engine and destroys it before the engine. Every call comes from the GUI
// thread; none of them may delete the window or the engine.
class TStagePrompts : public QObject
{
    Q_OBJECT

public:
    // window: parent of the watchers and context of the prompts; study and
    // engine outlive this object.
    TStagePrompts(QWidget* window, TStudy* study, TEcgAnalyzer* analyzer, TStagePromptHooks hooks);
    ~TStagePrompts() override; // closes an open prompt without letting it reach the window

    // Recording has started: arms the automatic prompt for the first stage.
    void recordingStarted();
    // A data block while recording, once 15 s or less of the running stage's plan
    // remain and no prompt is open: opens the automatic prompt once a stage.
    void stageTimeLeft(double seconds);
    // Next or Recovery, just before the engine changes stage: a prompt for the stage left.
    void leavingStage();
    // Stop, before the engine stops: a modal prompt; returns once it is answered.
    void stopping();
    // The engine has closed a stage and the table is current: re-arms and
    // decides the print. closedEvent: the event whose page is that stage's
    // (a stage that went into the one before takes that one's), -1 for none.
    void stageClosed(int closedEvent);
    // Stop, after the engine has stopped: returns once every stage print has
    // finished, or once this object is destroyed from inside the wait.
    void waitForPrints();
    // The window is closing: an open prompt goes away unanswered.
    void closePrompts();

    bool isPromptOpen() const; // a blood-pressure dialog is on screen
    bool isPrinting() const; // a stage print job is running

private:
    struct TPrintJob;

    void askBloodPressure(bool modal);
    void onAccepted(const BPDialog& dialog, double time, int stage);
    // A print asked for at a prompt of that stage: its page, once the stage
    // has closed, and only the first time it is asked for.
    void requestPage(int stage);
    // Prints that event's page in the background (the newest one for -1).
    void printStage(int eventIndex);
    void onPrinted(QFutureWatcher<bool>* watcher);
    void warn(const QString& text);

    QWidget* m_window; // not owned
    TStudy* m_study; // not owned
    TEcgAnalyzer* m_analyzer; // not owned
    TStagePromptHooks m_hooks;
    QPointer<BPDialog> m_dialog; // the open prompt, unanswered; it deletes itself
    bool m_promptArmed = false; // the automatic prompt may still open for the running stage
    // Stages are counted as they close: the running stage is number
    // m_closedStages. A prompt belongs to the stage running when it opened,
    // which is where the engine files its reading.
    int m_closedStages = 0;
    std::vector<int> m_stageEvents; // per closed stage, the event of its page (-1: none)
    std::set<int> m_pagesAsked; // stages whose page has printed or prints at their close
    std::vector<std::unique_ptr<TPrintJob>> m_jobs; // every print still running
    QEventLoop* m_wait = nullptr; // waitForPrints' loop while it runs
};
