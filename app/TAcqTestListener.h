#pragma once

#include "TAcqDriverListener.h"
#include "TSignalListener.h"

#include <QPointer>

class QMessageBox;
class QSignalMonitorDisplay;

// Watches one acquisition test run: redraws the test window after every
// append and shows the run's first driver error. Later errors of the same run
// show nothing more: a device that keeps failing is restarted and fails again,
// and one box per restart would bury the window. The box is not modal, so no
// nested event loop can deliver the next error while it is open.
class TAcqTestListener : public TSignalListener, public TAcqDriverListener
{
public:
    explicit TAcqTestListener(QSignalMonitorDisplay* display); // not owned; may die first
    // Closes the run's error box if the user has not.
    ~TAcqTestListener() override;
    TAcqTestListener(const TAcqTestListener&) = delete;
    TAcqTestListener& operator=(const TAcqTestListener&) = delete;

    void signalChanged() override { onSignalData(); }
    void onSignalData();

    void onData(TAcqDriver*) override { }
    void onPacemaker(TAcqDriver*, int) override { }
    void onError(TAcqDriver* driver, const char* text) override;

    bool hasShownError() const { return m_errorShown; }

private:
    QPointer<QSignalMonitorDisplay> m_display;
    QPointer<QMessageBox> m_errorBox; // parentless, deletes itself when closed
    bool m_errorShown = false;
};
