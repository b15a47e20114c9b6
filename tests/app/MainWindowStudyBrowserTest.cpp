#include "ConfigDialog.h"
#include "MainWindow.h"
#include "OpenStudyDialog.h"
#include "TApplication.h"
#include "TStudy.h"
#include "TStudyStorage.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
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
        ASSERT_TRUE(m_dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath("share").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
    }

    void TearDown() override
    {
        for (const QPointer<QTimer>& timer : m_pollers)
            delete timer.data();
        m_window.reset();
        delete studyStorage;
        studyStorage = nullptr;
        TApplication::clearError();
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    int storeStudy(const char* last)
    {
        TStudyInfo info;
        info.lastName = last;
        info.firstName = "Ana";
        info.studyType = "ECG";
        info.studyDateTime = "20261210120000";
        info.sampleFormat = "short";
        info.samplingRate = 500;
        info.channelCount = 1;
        info.channelNames = "II";
        info.resolution = 16;
        info.gain = 300;
        TStudy* study = studyStorage->createStudy(info);
        studyStorage->saveStudy(study);
        studyStorage->closeStudy(study);
        m_window->addRecentStudy(info.id, "20261210120000", last, "Ana");
        return info.id;
    }

    // Runs act on the next visible modal window of class T, from inside its own loop.
    template <typename T> void whenModal(std::function<void(T*)> act)
    {
        auto* timer = new QTimer(qApp);
        m_pollers.push_back(timer);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            act(window);
        });
        timer->start();
    }

    void clickOpenMore() { m_window->findChild<QPushButton*>("btnOpenMore")->click(); }

    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    std::unique_ptr<MainWindow> m_window;
    std::vector<QPointer<QTimer>> m_pollers;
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
    MainWindow::setWindowFactories({}, {});

    EXPECT_TRUE(reviewed.empty());
    const QStringList entries = QSettings().value("MainWindow/RecentStudyList").toStringList();
    ASSERT_EQ(entries.size(), 1);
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
