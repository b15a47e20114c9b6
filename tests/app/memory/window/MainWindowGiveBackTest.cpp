/*
 * Records a short ECG through the real windows and counts, through an observer, how often memory
 * is given back: once after the monitor is gone, once more after the review is gone.
 */
#include "EcgMonitorWindow.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TMainWindowFixture.h"
#include "TProcessMemory.h"
#include "TStudy.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The main window with a stand-in for the review windows.
class MainWindowGiveBackTest : public TMainWindowFixture
{
protected:
    void installFactories() override
    {
        // The QPointer turns null when the widget is destroyed, which is how the test tells a
        // deleted review from one merely closed.
        MainWindow::setWindowFactories({}, [this](TStudy*) {
            m_review = new QWidget;
            return m_review.data();
        });
    }

    void TearDown() override
    {
        // The observer holds references to the test body's locals, which have ended by now, so it
        // must go before the base teardown can set off another call.
        TProcessMemory::setGiveBackObserver({});
        TMainWindowFixture::TearDown();
    }

    QPointer<QWidget> m_review;
};

} // namespace

TEST_F(MainWindowGiveBackTest, MemoryGoesBackOnceTheMonitorAndOnceTheReviewIsGone)
{
    int givenBack = 0;
    bool monitorLeft = false;
    TProcessMemory::setGiveBackObserver([&] {
        ++givenBack;
        // Hidden windows are listed too, so a monitor closed but not yet deleted still sets the
        // flag, and it stays set.
        for (QWidget* widget : QApplication::topLevelWidgets())
            monitorLeft = monitorLeft || qobject_cast<EcgMonitorWindow*>(widget) != nullptr;
    });
    QTest::keyClicks(child<QLineEdit>("txtLastNameEcg"), "Perez");
    QTest::keyClicks(child<QLineEdit>("txtFirstNameEcg"), "Ana");
    child<QPushButton>("btnStartEcg")->click();
    auto* monitor = visibleWindow<EcgMonitorWindow>();
    ASSERT_NE(monitor, nullptr);
    monitor->findChild<QPushButton*>("btnStart")->click();
    TStudy* study = monitor->analyzer()->study();
    ASSERT_TRUE(QTest::qWaitFor([study] { return study->m_ecgFile->duration() >= 1.0; }, 30000));
    monitor->findChild<QPushButton*>("btnStop")->click();
    EXPECT_EQ(givenBack, 0);
    monitor->findChild<QPushButton*>("btnSave")->click();

    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_review.isNull(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return givenBack == 1; }, 5000)) << givenBack;
    EXPECT_FALSE(monitorLeft);

    m_review->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_review.isNull(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return givenBack == 2; }, 5000)) << givenBack;
    // The wait above ends as soon as the count is 2; these 50 ms let a surplus third call show.
    QTest::qWait(50);
    EXPECT_EQ(givenBack, 2);
}
