// Drives the program from inside its own event loop. VX_DRIVE names what to
// do, VX_DRIVE_NOTES the file where each step it saw is written as a line:
// - "answer": every message box is noted ("box", title, text, tab-separated)
//   and answered with its first button; a main window shown is noted.
// - "close-with-reviews": once the start-up is done, opens the studies whose
//   ids VX_DRIVE_STUDIES lists (comma-separated), types into each review's
//   conclusion the text that VX_DRIVE_TEXT_ECG or VX_DRIVE_TEXT_STRESS gives
//   its kind, and closes the main window in the same turn of the loop. The
//   reviews' 500 ms conclusion ticks are stopped first: only the close can
//   keep the text.
#include "EcgReviewWindow.h"
#include "MainWindow.h"
#include "StressReviewWindow.h"
#include "TStudyStorage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

void note(const QStringList& fields)
{
    QFile file(qEnvironmentVariable("VX_DRIVE_NOTES"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((fields.join('\t') + '\n').toUtf8());
}

template <class W> QList<W*> visible()
{
    QList<W*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<W*>(widget);
        if (window != nullptr && window->isVisible())
            windows << window;
    }
    return windows;
}

bool answerBoxes()
{
    static bool mainWindowSeen = false;
    if (!mainWindowSeen && !visible<MainWindow>().isEmpty()) {
        mainWindowSeen = true;
        note({ "main window" });
    }
    for (QMessageBox* box : visible<QMessageBox>()) {
        note({ "box", box->windowTitle(), box->text() });
        if (!box->buttons().isEmpty())
            box->buttons().first()->click();
    }
    return false;
}

void typeConclusion(QWidget* review, const char* variable)
{
    for (QTimer* timer : review->findChildren<QTimer*>())
        if (timer->interval() == 500)
            timer->stop();
    auto* text = review->findChild<QTextEdit*>(QStringLiteral("textConclusion"));
    if (text != nullptr)
        QTest::keyClicks(text, qEnvironmentVariable(variable));
}

// True once done.
bool closeWithReviews()
{
    static bool opened = false;
    const QList<MainWindow*> mains = visible<MainWindow>();
    if (mains.isEmpty() || !mains.first()->isEnabled() || studyStorage == nullptr)
        return false;
    MainWindow* main = mains.first();
    const QStringList ids = qEnvironmentVariable("VX_DRIVE_STUDIES").split(',');
    if (!opened) {
        opened = true;
        for (const QString& id : ids)
            main->openStudy(id.toInt());
        return false;
    }
    const QList<EcgReviewWindow*> ecg = visible<EcgReviewWindow>();
    const QList<StressReviewWindow*> stress = visible<StressReviewWindow>();
    if (ecg.size() + stress.size() < ids.size())
        return false;
    for (EcgReviewWindow* review : ecg)
        typeConclusion(review, "VX_DRIVE_TEXT_ECG");
    for (StressReviewWindow* review : stress)
        typeConclusion(review, "VX_DRIVE_TEXT_STRESS");
    note({ "reviews", QString::number(ecg.size()), QString::number(stress.size()) });
    main->close();
    note({ "closed" });
    return true;
}

void startDriving()
{
    const QString scene = qEnvironmentVariable("VX_DRIVE");
    bool (*step)() = nullptr;
    if (scene == QLatin1String("answer"))
        step = answerBoxes;
    else if (scene == QLatin1String("close-with-reviews"))
        step = closeWithReviews;
    if (step == nullptr)
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (step())
            timer->stop();
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
