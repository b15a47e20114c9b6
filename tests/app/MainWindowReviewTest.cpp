#include "EcgMonitorWindow.h"
#include "EcgReviewWindow.h"
#include "MainWindow.h"
#include "QBeatDisplay.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TMainWindowFixture.h"
#include "TStudy.h"
#include "TStudyStorage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

// The real main window with the built-in review windows.
class MainWindowReviewTest : public TMainWindowFixture
{
protected:
    // Opens the first recent study, as the user does from the "Open study"
    // frame, and waits for its review window.
    EcgReviewWindow* openRecent()
    {
        if (!child<QWidget>("frameOpenStudy")->isVisible())
            child<QPushButton>("btnOpenStudy")->click();
        QTreeWidget* recent = child<QTreeWidget>("treeStudies");
        if (recent->topLevelItemCount() < 1) {
            ADD_FAILURE() << "no recent study listed";
            return nullptr;
        }
        emit recent->itemDoubleClicked(recent->topLevelItem(0), 1);
        return QTest::qWaitFor([] { return visibleWindow<EcgReviewWindow>() != nullptr; }, 10000)
            ? visibleWindow<EcgReviewWindow>()
            : nullptr;
    }

    static bool closeAndWait(QWidget* window)
    {
        QPointer<QWidget> watched(window);
        window->close();
        return QTest::qWaitFor([&watched] { return watched.isNull(); }, 10000);
    }
};

} // namespace

TEST_F(MainWindowReviewTest, AReviewedRestingEcgKeepsItsCursorAndConclusion)
{
    QTest::keyClicks(child<QLineEdit>("txtLastNameEcg"), "Review");
    QTest::keyClicks(child<QLineEdit>("txtFirstNameEcg"), "Ana");
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* monitor = visibleWindow<EcgMonitorWindow>();
    ASSERT_NE(monitor, nullptr);
    monitor->findChild<QPushButton*>("btnStart")->click();
    TStudy* recording = monitor->analyzer()->study();
    const int id = recording->m_id;
    ASSERT_TRUE(
        QTest::qWaitFor([recording] { return recording->m_ecgFile->duration() >= 8.0; }, 60000));
    monitor->findChild<QPushButton*>("btnStop")->click();
    monitor->findChild<QPushButton*>("btnSave")->click();

    // Save opens the resting review; it is closed untouched.
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleWindow<EcgReviewWindow>() != nullptr; }, 10000));
    ASSERT_TRUE(closeAndWait(visibleWindow<EcgReviewWindow>()));
    ASSERT_TRUE(QTest::qWaitFor([id] { return !studyStorage->isStudyOpen(id); }, 10000));

    // From the recent list: move the QRS onset and write a conclusion.
    double qrsOn = 0.0;
    {
        EcgReviewWindow* review = openRecent();
        ASSERT_NE(review, nullptr);
        auto* beat = review->findChild<QBeatDisplay*>("beatDisplay");
        // Placed by hand: the offscreen screen's short first page may hold
        // too few beats for the automatic measurement, which then keeps zeros.
        qrsOn = 0.42;
        beat->setCursorPosition(QBeatDisplay::QrsOn, qrsOn);
        emit beat->cursorChanged();
        QTest::keyClicks(review->findChild<QTextEdit*>("textConclusion"), "Normal ECG");
        ASSERT_TRUE(closeAndWait(review));
        ASSERT_TRUE(QTest::qWaitFor([id] { return !studyStorage->isStudyOpen(id); }, 10000));
    }

    // Reopened: the values are there.
    EcgReviewWindow* review = openRecent();
    ASSERT_NE(review, nullptr);
    EXPECT_NEAR(
        review->findChild<QBeatDisplay*>("beatDisplay")->cursorPosition(QBeatDisplay::QrsOn), qrsOn,
        1e-9);
    EXPECT_EQ(review->findChild<QTextEdit*>("textConclusion")->toPlainText(), "Normal ECG");
    ASSERT_TRUE(closeAndWait(review));
}
