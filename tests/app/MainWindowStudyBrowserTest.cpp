/*
 * Drives the study browser and the configuration dialog through the main window's own buttons,
 * over a store in a temporary home. Such a click does not return until the dialog ends, so each
 * test first registers with whenModal() what to do in the dialog, and can check results right
 * after the click. Studies go in through storeStudy(), and setWindowFactories() catches which
 * study is handed on for review.
 */
#include "ConfigDialog.h"
#include "MainWindow.h"
#include "OpenStudyDialog.h"
#include "TApplication.h"
#include "TMainWindowFixture.h"
#include "TModalPoller.h"
#include "TStudy.h"
#include "TStudyStorage.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The main window's two buttons that open the study browser and the
// configuration, with a store of its own under a temporary home.
class MainWindowStudyBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        // The store is opened from the event loop after the window shows, so the tests may use it
        // from here on.
        ASSERT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
    }

    void TearDown() override
    {
        // Drop pending dialog actions, then the window, then the store it works on. The null
        // matters: the next SetUp() waits for studyStorage to be set and would otherwise end its
        // wait at once.
        m_modals.clear();
        m_window.reset();
        delete studyStorage;
        studyStorage = nullptr;
        TApplication::clearError();
    }

    // Puts the study in the store and in the recent list under the same id, so a test can follow
    // one id through both.
    int storeStudy(const char* last)
    {
        const int id = storeEmptyStudy("ECG", last, "20261210120000");
        m_window->addRecentStudy(id, "20261210120000", last, "Ana");
        return id;
    }

    template <typename T> void whenModal(std::function<void(T*)> act)
    {
        m_modals.whenModal<T>(std::move(act));
    }

    void clickOpenMore() { m_window->findChild<QPushButton*>("btnOpenMore")->click(); }

    TTemporaryHome m_home;
    std::unique_ptr<MainWindow> m_window;
    TModalPoller m_modals;
};

} // namespace

TEST_F(MainWindowStudyBrowserTest, DeletingInTheBrowserDropsTheRecentEntry)
{
    const int kept = storeStudy("Kept");
    const int gone = storeStudy("Gone");
    m_window->fillRecentStudies();
    auto* recent = m_window->findChild<QTreeWidget*>("treeStudies");
    ASSERT_EQ(recent->topLevelItemCount(), 2);

    whenModal<OpenStudyDialog>([this](OpenStudyDialog* browser) {
        auto* tree = browser->findChild<QTreeWidget*>("treeStudies");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setSelected(tree->topLevelItem(i)->text(1) == "Gone, Ana");
        // Registered before the delete click, which blocks in the confirmation box until this
        // answers Yes.
        whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        browser->findChild<QPushButton*>("btnDelete")->click();
        browser->reject();
    });
    std::vector<int> reviewed;
    MainWindow::setWindowFactories({}, [&reviewed](TStudy* study) {
        reviewed.push_back(study->m_id);
        return new QWidget;
    });
    clickOpenMore();
    // The factory refers to a local vector, so it is taken out before the test leaves its scope.
    MainWindow::setWindowFactories({}, {});

    EXPECT_TRUE(reviewed.empty());
    const QStringList entries = QSettings().value("MainWindow/RecentStudyList").toStringList();
    ASSERT_EQ(entries.size(), 1);
    // The separator belongs to the match: without it an id of 1 would also accept an entry for 12.
    EXPECT_TRUE(entries.at(0).startsWith(QString::number(kept) + "||"));
    ASSERT_EQ(recent->topLevelItemCount(), 1);
    EXPECT_EQ(recent->topLevelItem(0)->data(0, Qt::DisplayRole).toInt(), kept);
    EXPECT_EQ(studyStorage->openStudy(gone), nullptr);
}

TEST_F(MainWindowStudyBrowserTest, AnAcceptedStudyIsHandedOnForReview)
{
    const int id = storeStudy("Chosen");
    whenModal<OpenStudyDialog>([](OpenStudyDialog* browser) {
        auto* tree = browser->findChild<QTreeWidget*>("treeStudies");
        tree->setCurrentItem(tree->topLevelItem(0));
        browser->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    std::vector<int> reviewed;
    QPointer<QWidget> window;
    MainWindow::setWindowFactories({}, [&](TStudy* study) {
        reviewed.push_back(study->m_id);
        window = new QWidget;
        return window.data();
    });
    clickOpenMore();
    MainWindow::setWindowFactories({}, {});
    ASSERT_EQ(reviewed.size(), 1u);
    EXPECT_EQ(reviewed.at(0), id);
    EXPECT_TRUE(studyStorage->isStudyOpen(id));
    ASSERT_FALSE(window.isNull());
    // Closing the review saves and closes its study.
    window->close();
    // QPointer turns null when the widget is deleted, which may come after close() returns, from
    // the event loop; by then the study must be closed too.
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 5000));
    EXPECT_FALSE(studyStorage->isStudyOpen(id));
}

TEST_F(MainWindowStudyBrowserTest, TheConfigurationButtonRunsTheDialog)
{
    bool shown = false;
    whenModal<ConfigDialog>([&shown](ConfigDialog* dialog) {
        shown = true;
        dialog->reject();
    });
    m_window->findChild<QPushButton*>("btnConfig")->click();
    EXPECT_TRUE(shown);
}
