#include "EcgMonitorWindow.h"
#include "EcgReviewWindow.h"
#include "MainWindow.h"
#include "QBeatDisplay.h"
#include "TApplication.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TStudy.h"
#include "TStudyStorage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

// The real main window with the built-in review windows, over its own data
// root, settings and working folder holding the demo recording.
class MainWindowReviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath("share").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
        QSettings().setValue("Config/AcqMode", "demo");
        m_oldCurrent = QDir::currentPath();
        QDir().mkpath(m_dir.filePath("work"));
        QDir::setCurrent(m_dir.filePath("work"));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(SOURCE_ROOT "/res/ecg500.dat"), m_dir.filePath("work/ecg500.dat")));
        MainWindow::setWindowFactories({}, {});
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    }

    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != m_window.get() && widget->isVisible())
                widget->close();
        QTest::qWait(50);
        m_window.reset();
        delete studyStorage;
        studyStorage = nullptr;
        TApplication::clearError();
        QDir::setCurrent(m_oldCurrent);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    template <class T> T* child(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    template <class W> static W* shown()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<W*>(widget))
                if (window->isVisible())
                    return window;
        return nullptr;
    }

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
        return QTest::qWaitFor([] { return shown<EcgReviewWindow>() != nullptr; }, 10000)
            ? shown<EcgReviewWindow>()
            : nullptr;
    }

    static bool closeAndWait(QWidget* window)
    {
        QPointer<QWidget> watched(window);
        window->close();
        return QTest::qWaitFor([&watched] { return watched.isNull(); }, 10000);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    QString m_oldCurrent;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(MainWindowReviewTest, AReviewedRestingEcgKeepsItsCursorAndConclusion)
{
    QTest::keyClicks(child<QLineEdit>("txtLastNameEcg"), "Review");
    QTest::keyClicks(child<QLineEdit>("txtFirstNameEcg"), "Ana");
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* monitor = shown<EcgMonitorWindow>();
    ASSERT_NE(monitor, nullptr);
    monitor->findChild<QPushButton*>("btnStart")->click();
    TStudy* recording = monitor->analyzer()->study();
    const int id = recording->m_id;
    ASSERT_TRUE(
        QTest::qWaitFor([recording] { return recording->m_ecgFile->duration() >= 8.0; }, 60000));
    monitor->findChild<QPushButton*>("btnStop")->click();
    monitor->findChild<QPushButton*>("btnSave")->click();

    // Save opens the resting review; it is closed untouched.
    ASSERT_TRUE(QTest::qWaitFor([] { return shown<EcgReviewWindow>() != nullptr; }, 10000));
    ASSERT_TRUE(closeAndWait(shown<EcgReviewWindow>()));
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
