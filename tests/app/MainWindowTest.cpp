/*
 * Runs the real main window against a data root and settings of its own, and checks start-up, the
 * quick-start forms, the folding panels and the recent study list. start() shows a window and
 * waits until the global studyStorage is set, as the store opens from the event loop; restart()
 * repeats that over the same folder, so that a test can check what a second run reads back. Fields
 * are filled by key events, so they react as they would to a user. Modal dialogs block the code
 * that opens them, so a timer armed beforehand closes them.
 */
#include "MainWindow.h"

#include "TApplication.h"
#include "TCutTexts.h"
#include "TProgramLanguage.h"
#include "TStudyStorage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every window gets its own data root and settings; the store it creates is
// dropped again, as a new start-up needs the default database connection.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // Nested and not yet there: a fresh account has no data folder.
        m_dataHome = m_dir.filePath("home/.local/share");
        // Set before a window exists, since the window's store derives its folder from this
        // variable at start-up.
        qputenv("XDG_DATA_HOME", m_dataHome.toLocal8Bit());
        // setPath() affects QSettings objects made later, so it too has to come ahead of the
        // window.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QCoreApplication::setApplicationVersion("1.27c");
    }

    void TearDown() override
    {
        m_window.reset();
        dropStore();
        if (TApplication::hasError()) {
            // The error asked every event loop to end; let the application's
            // own loop run once so that later loops work again.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
        TApplication::clearError();
        // An unset variable was read as empty and is put back as empty, which the XDG rules treat
        // alike.
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // Deleting null does nothing, so this also works after a start-up that failed. The pointer is
    // cleared because start() takes a non-null studyStorage as the sign that the new store is
    // ready.
    static void dropStore()
    {
        delete studyStorage;
        studyStorage = nullptr;
    }

    MainWindow* start()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        // EXPECT and not ASSERT, as the fatal macros return without a value and this method has
        // one to return. The window has to be enabled again by the time the store is set.
        EXPECT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
        EXPECT_TRUE(m_window->isEnabled());
        return m_window.get();
    }

    // A second run over the same folder and settings: the window and store are rebuilt, m_dir
    // stays. It works as a first start too, as there is then nothing to drop.
    void restart()
    {
        m_window.reset();
        dropStore();
        start();
    }

    template <typename T> T* child(const char* name)
    {
        T* widget = m_window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Replaces the field's text by key events, so that validators, length limits and edit signals
    // act, which setText() would partly bypass. Select and delete come first because keyClicks()
    // adds to the text; an empty text leaves the field empty.
    void type(const char* name, const QString& text)
    {
        auto* edit = child<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QStringList recentSetting() const
    {
        return QSettings().value("MainWindow/RecentStudyList").toStringList();
    }

    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    QString m_dataHome;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, StartupCreatesTheStoreAndListsTheProtocols)
{
    MainWindow* window = start();
    EXPECT_EQ(QString::fromStdString(studyStorage->dataPath()), m_dataHome + "/VelmarixStress");
    EXPECT_TRUE(QFile::exists(m_dataHome + "/VelmarixStress/data/studies.sqlite"));
    EXPECT_FALSE(TApplication::hasError());

    auto* combo = child<QComboBox>("cboStageProtocol");
    const std::list<std::string> names = studyStorage->protocolNames();
    ASSERT_FALSE(names.empty());
    // One more than the store's protocols: the window adds the tilt test as the last item.
    ASSERT_EQ(combo->count(), int(names.size()) + 1);
    int i = 0;
    for (const std::string& name : names)
        EXPECT_EQ(combo->itemText(i++), QString::fromStdString(name));
    EXPECT_EQ(combo->itemText(combo->count() - 1), "Tilt test");
    EXPECT_EQ(combo->currentIndex(), 0);

    EXPECT_EQ(window->windowTitle(),
        QCoreApplication::organizationName() + " " + QCoreApplication::applicationName());
    EXPECT_EQ(child<QLabel>("lblVersion")->text(), "v 1.27c");
    EXPECT_EQ(child<QLabel>("lblAppName")->text(), "ECG");
    EXPECT_FALSE(child<QLabel>("lblVetBrand")->isVisible());
    EXPECT_EQ(window->height(), 361);
    EXPECT_EQ(window->width(), 471);
}

// Records the state of the window at the moment the start-up's progress
// dialog is shown: an event, not a timed probe.
class ProgressShownProbe : public QObject
{
public:
    explicit ProgressShownProbe(QWidget* window)
        : m_window(window)
    {
        // The filter sits on the application, because the dialog does not exist yet and is made
        // inside the window's start-up.
        qApp->installEventFilter(this);
    }
    ~ProgressShownProbe() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* progress = qobject_cast<QProgressDialog*>(watched);
        if (progress && event->type() == QEvent::Show && progress->parent() == m_window) {
            ++shown;
            // The null store shows that the dialog is up before the store is there, not after it.
            waiting = progress->labelText() == "Please wait..." && progress->isModal()
                && !m_window->isEnabled() && studyStorage == nullptr;
            // A click on the window while it waits does nothing.
            auto* button = m_window->findChild<QPushButton*>("btnNewStudyEcg");
            QTest::mouseClick(button, Qt::LeftButton);
            // The click is delivered before mouseClick() returns, so the button can be read at
            // once.
            clickIgnored = !button->isChecked();
        }
        return false;
    }

    int shown = 0;
    bool waiting = false;
    bool clickIgnored = false;

private:
    QWidget* m_window;
};

TEST_F(MainWindowTest, WindowIsDisabledBehindTheProgressWhileTheStoreOpens)
{
    m_window = std::make_unique<MainWindow>();
    ProgressShownProbe probe(m_window.get());
    m_window->show();
    // Still enabled straight after show(): the start-up work waits for the event loop, which first
    // runs in the wait below.
    EXPECT_TRUE(m_window->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
    EXPECT_EQ(probe.shown, 1);
    EXPECT_TRUE(probe.waiting);
    EXPECT_TRUE(probe.clickIgnored);
    EXPECT_TRUE(m_window->isEnabled());
    EXPECT_EQ(m_window->findChild<QProgressDialog*>(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, LastProtocolSelectsItsItem)
{
    start();
    const std::list<std::string> names = studyStorage->protocolNames();
    // Two names are needed because the first is also the default; a setting that was ignored would
    // pass with it.
    ASSERT_GE(names.size(), 2u);
    const QString second = QString::fromStdString(*std::next(names.begin()));

    struct Case
    {
        const char* name;
        QString setting;
        QString selected;
    };
    const Case cases[] = {
        { "stored protocol", second, second },
        { "unknown name keeps the first", "No such protocol",
            QString::fromStdString(names.front()) },
        { "tilt test", "Tilt test", "Tilt test" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue("StudyDialog/LastProtocol", c.setting);
        // The setting is read at start-up, so each case needs a new window. The names were copied
        // out of the store, which restart() deletes.
        restart();
        EXPECT_EQ(child<QComboBox>("cboStageProtocol")->currentText(), c.selected);
    }
}

TEST_F(MainWindowTest, StoreThatCannotOpenEndsTheRunNamingTheFolderAndWhy)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& dataHome)> damage;
        QString why;
    };
    const Case cases[] = {
        { "a file where the data folder should be",
            [](const QString& dataHome) {
                // Creates the parent folders alone; a plain file then takes the path where the
                // data folder itself belongs.
                QDir().mkpath(QFileInfo(dataHome).path());
                QFile blocker(dataHome);
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            },
            "it cannot be created." },
        { "a folder where the index should be",
            [](const QString& dataHome) {
                ASSERT_TRUE(QDir().mkpath(dataHome + "/VelmarixStress/data/studies.sqlite"));
            },
            "the file " + m_dataHome
                + "/VelmarixStress/data/studies.sqlite cannot be read or written." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear away what the case before left, which would otherwise block this one's set-up.
        QDir(m_dir.filePath("home")).removeRecursively();
        c.damage(m_dataHome);
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        // The failure is reported through TApplication and studyStorage stays null, so start()
        // with its wait for a store cannot be used here.
        ASSERT_TRUE(QTest::qWaitFor([] { return TApplication::hasError(); }, 10000));
        EXPECT_EQ(TApplication::errorText(),
            "Cannot open the data folder " + m_dataHome + "/VelmarixStress: " + c.why);
        EXPECT_EQ(studyStorage, nullptr);
        EXPECT_FALSE(m_window->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        m_window.reset();
        // As in TearDown(), the error has asked the event loops to end; one run of the
        // application's loop takes that up, so that the next case can wait again.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        TApplication::clearError();
    }
}

TEST_F(MainWindowTest, MovedAsideProtocolLibraryIsReportedOnce)
{
    const QString dataFolder = m_dataHome + "/VelmarixStress/data";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile damaged(dataFolder + "/protocols.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("[{\"name\": \"Mine\", "); // cut short
    damaged.close();

    // Every message box that opens is read and closed.
    QStringList boxes;
    QTimer closer;
    // The timer keeps firing inside a box's own modal loop, so it can close a box that blocks the
    // code which opened it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    closer.start(20);

    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 10000));
    // The test leaves the suffix after bad- open and finds the file by pattern; the count of one
    // also shows that it was moved once.
    const QStringList moved = QDir(dataFolder).entryList({ "protocols.json.bad-*" });
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(boxes.first().contains(dataFolder + "/" + moved.first()))
        << boxes.first().toStdString();

    // The start-up posts its warning before it ends, and start() waits for
    // that end: one pass of the event loop shows a box that is coming.
    restart();
    QCoreApplication::processEvents();
    // Still the box from the first start: the damaged file is out of the way by then, so the
    // second start has nothing to report.
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(MainWindowTest, DisabledWindowDoesNotClose)
{
    MainWindow* window = start();
    QWidget other;
    other.show();

    window->setEnabled(false); // as while an examination runs
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(other.isVisible());

    window->setEnabled(true);
    child<QPushButton>("btnClose")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(other.isVisible()); // the other top-level windows close with it
}

TEST_F(MainWindowTest, EcgStartDependsOnBothNamesOnly)
{
    start();
    struct Names
    {
        const char* name;
        QString last, first;
        bool enabled;
    };
    const Names names[] = {
        { "both given", "Perez", "Ana", true },
        { "one character each", "a", "b", true },
        { "both empty", "", "", false },
        { "blanks only", "   ", "  ", false },
        { "first name missing", "Perez", "", false },
        { "last name blank", " ", "Ana", false },
    };
    auto* btnStart = child<QPushButton>("btnStartEcg");
    EXPECT_FALSE(btnStart->isEnabled());
    // Six name pairs with five ages each give thirty combinations, and the result must follow the
    // names in each.
    for (const Names& n : names) {
        // An infant's age, an old patient's, none: the age never decides.
        for (const QString age : { "", "0", "1", "120", "121" }) {
            SCOPED_TRACE(std::string(n.name) + ", age \"" + age.toStdString() + "\"");
            type("txtLastNameEcg", n.last);
            type("txtFirstNameEcg", n.first);
            type("txtAgeEcg", age);
            EXPECT_EQ(child<QLineEdit>("txtAgeEcg")->text(), age);
            EXPECT_EQ(btnStart->isEnabled(), n.enabled);
            // The order of typing does not matter either.
            type("txtLastNameEcg", n.last);
            // With valid names, retyping passes through an empty field, so the button has to
            // recover as the name comes back.
            EXPECT_EQ(btnStart->isEnabled(), n.enabled);
        }
    }
    type("txtAgeEcg", "4a");
    EXPECT_EQ(child<QLineEdit>("txtAgeEcg")->text(), "4"); // letters cannot be typed
}

TEST_F(MainWindowTest, HintsStandOutAndShowWhatDoesNotFit)
{
    // The program's own style sheet, which gives placeholders the text colour.
    QFile css(":/styles/dark.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    start();
    // Keyboard focus needs an active window, and hasFocus() is checked further down.
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));

    auto brightness = [](const QColor& c) { return c.lightness(); };
    for (const char* name : { "txtLastNameEcg", "txtAgeEcg", "txtPatientIdStress" }) {
        SCOPED_TRACE(name);
        const QPalette palette = child<QLineEdit>(name)->palette();
        // Lightness runs from 0 to 255; a hint has to be more than 60 steps darker than typed text
        // to be told apart from it.
        EXPECT_GT(brightness(palette.color(QPalette::Text)),
            brightness(palette.color(QPalette::PlaceholderText)) + 60);
    }

    EXPECT_FALSE(child<QPushButton>("btnConfig")->toolTip().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnClose")->toolTip().isEmpty());

    auto* last = child<QLineEdit>("txtLastNameEcg");
    EXPECT_EQ(last->toolTip(), "Last name (s)"); // the placeholder does not fit
    EXPECT_TRUE(child<QLineEdit>("txtAgeEcg")->toolTip().isEmpty()); // "Age" does
    type("txtLastNameEcg", "Fernandez de la Vega");
    EXPECT_EQ(last->toolTip(), "Fernandez de la Vega");
    type("txtLastNameEcg", "Gil");
    EXPECT_TRUE(last->toolTip().isEmpty());

    // Keyboard focus shows on a button.
    auto* close = child<QPushButton>("btnClose");
    // Focus is moved away first, so that the first picture shows the button without it and the two
    // differ by the focus alone.
    child<QPushButton>("btnConfig")->setFocus(Qt::TabFocusReason);
    const QImage unfocused = close->grab().toImage();
    close->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(close->hasFocus());
    EXPECT_NE(close->grab().toImage(), unfocused);

    // The style sheet belongs to the application and would reach later tests; the window goes
    // first so that it is not restyled on the way out.
    m_window.reset();
    qApp->setStyleSheet(QString());
}

// The panels' texts read whole at the window's fixed width, in the font the
// program gets on X. The program shows Spanish, and there every text fits
// without a tooltip; the English placeholders are the form's own, longer
// than the row's fields can be, and their tooltips carry them.
TEST_F(MainWindowTest, PanelTextsReadWholeInBothLanguages)
{
    const TProgramStyle style;
    ASSERT_TRUE(style.loaded());
    const TXDefaultFont font;
    for (const char* language : { "en", "es" }) {
        SCOPED_TRACE(language);
        const bool spanish = QString(language) == "es";
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        // Restarted under the catalogue so that the window builds its texts in this language.
        restart();
        for (const char* panel : { "frameEcg", "frameOpenStudy" }) {
            SCOPED_TRACE(panel);
            auto* frame = child<QFrame>(panel);
            m_window->animateFrame(frame);
            // Text is measured once the panel has its full height of 110, since a half-unfolded
            // panel would cut it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return frame->height() == 110; }, 10000));
            EXPECT_EQ(cutTexts(m_window.get(), !spanish), "");
        }
        // The window goes before the catalogue, which ends with this pass of the loop.
        m_window.reset();
    }
}

TEST_F(MainWindowTest, StressStartNeedsNamesAgeAndSex)
{
    start();
    struct Case
    {
        const char* name;
        QString age;
        const char* sexButton; // nullptr: none chosen
        QString ageShown;
        bool enabled;
    };
    // Ages 2 to 120 are accepted, both ends included. The field refuses letters and a fourth
    // digit, so 1200 becomes a valid 120, but it does take 150, which leaves the button off.
    const Case cases[] = {
        { "age two, male", "2", "btnMaleStress", "2", true },
        { "age 120, female", "120", "btnFemaleStress", "120", true },
        { "age one", "1", "btnMaleStress", "1", false },
        { "age zero", "0", "btnMaleStress", "0", false },
        { "letters are refused", "abc", "btnMaleStress", "", false },
        { "above 120", "150", "btnMaleStress", "150", false },
        { "a fourth digit cannot be typed", "1200", "btnMaleStress", "120", true },
        { "no sex chosen", "40", nullptr, "40", false },
    };
    auto* btnStart = child<QPushButton>("btnStartStress");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the sex button of the case before; the last case depends on it, as it chooses
        // none.
        m_window->resetStressForm();
        type("txtLastNameStress", "Perez");
        type("txtFirstNameStress", "Ana");
        if (c.sexButton)
            child<QPushButton>(c.sexButton)->click();
        type("txtAgeStress", c.age);
        EXPECT_EQ(child<QLineEdit>("txtAgeStress")->text(), c.ageShown);
        EXPECT_EQ(btnStart->isEnabled(), c.enabled);
    }
    // A blank name disables it again.
    type("txtFirstNameStress", " ");
    EXPECT_FALSE(btnStart->isEnabled());
}

TEST_F(MainWindowTest, ResetClearsTheFormAndBothSexButtons)
{
    start();
    type("txtLastNameEcg", "Perez");
    type("txtFirstNameEcg", "Ana");
    type("txtPersonIdNumberEcg", "123");
    type("txtPatientIdEcg", "H7");
    type("txtAgeEcg", "40");
    auto* male = child<QPushButton>("btnMaleEcg");
    auto* female = child<QPushButton>("btnFemaleEcg");
    male->click();
    EXPECT_TRUE(male->font().bold());
    female->click();
    EXPECT_FALSE(male->isChecked()); // exclusive
    EXPECT_FALSE(male->font().bold());
    EXPECT_TRUE(female->font().bold());
    // The button has to be on here, or its being off after the reset would prove nothing.
    ASSERT_TRUE(child<QPushButton>("btnStartEcg")->isEnabled());

    m_window->resetEcgForm();
    for (const char* name : { "txtLastNameEcg", "txtFirstNameEcg", "txtPersonIdNumberEcg",
             "txtPatientIdEcg", "txtAgeEcg" })
        EXPECT_TRUE(child<QLineEdit>(name)->text().isEmpty()) << name;
    EXPECT_FALSE(male->isChecked());
    EXPECT_FALSE(female->isChecked());
    EXPECT_FALSE(female->font().bold());
    EXPECT_FALSE(child<QPushButton>("btnStartEcg")->isEnabled());
    // An exclusive group does not let its checked button be unchecked, so a reset that lifts
    // exclusivity to clear both has to set it again.
    EXPECT_TRUE(child<QButtonGroup>("buttonGroupSexEcg")->exclusive());
}

TEST_F(MainWindowTest, MenuButtonsUnfoldOnePanelAtATime)
{
    start();
    auto* frameEcg = child<QFrame>("frameEcg");
    auto* frameOpen = child<QFrame>("frameOpenStudy");
    auto* btnEcg = child<QPushButton>("btnNewStudyEcg");
    auto* btnOpen = child<QPushButton>("btnOpenStudy");
    EXPECT_FALSE(child<QPushButton>("btnNewStudyStress")->isVisible());
    // The panel is folded, so isVisible() would be false in either case; isVisibleTo() asks
    // whether the button would show once the panel does.
    EXPECT_FALSE(child<QPushButton>("btnWorklistEcg")->isVisibleTo(frameEcg));
    EXPECT_FALSE(frameEcg->isVisible());
    EXPECT_FALSE(frameOpen->isVisible());

    QSignalSpy moreEcg(child<QPushButton>("btnMoreEcg"), &QPushButton::clicked);
    QSignalSpy openMore(child<QPushButton>("btnOpenMore"), &QPushButton::clicked);

    QTest::mouseClick(btnEcg, Qt::LeftButton);
    EXPECT_TRUE(frameEcg->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameEcg->maximumHeight() == 110; }, 10000));
    // The layout gives it all of it, at its next pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameEcg->height() == 110; }, 10000));
    EXPECT_LT(btnEcg->y(), 20); // the menu buttons stay at the top
    EXPECT_EQ(moreEcg.count(), 0);
    // The second click asks for the full dialog; close it from its own loop.
    QTimer dialogCloser;
    QObject::connect(&dialogCloser, &QTimer::timeout, [&dialogCloser] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogCloser.stop();
            dialog->reject();
        }
    });
    // Started before the click, since mouseClick() does not return until the dialog's loop ends.
    dialogCloser.start(10);
    QTest::mouseClick(btnEcg, Qt::LeftButton);
    EXPECT_EQ(moreEcg.count(), 1);

    QTest::mouseClick(btnOpen, Qt::LeftButton);
    EXPECT_TRUE(frameOpen->isVisible());
    EXPECT_TRUE(child<QPushButton>("btnOpenOK")->isDefault());
    // The old panel folds while the new one unfolds; when the old one is hidden, the new one has
    // its full height.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frameEcg->isVisible(); }, 10000));
    EXPECT_EQ(frameOpen->maximumHeight(), 110);
    EXPECT_TRUE(btnOpen->isChecked());
    EXPECT_FALSE(btnEcg->isChecked());
    EXPECT_EQ(openMore.count(), 0);
    // The second click runs the study browser; close it from its own loop.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&closer] {
        if (auto* browser = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            closer.stop();
            browser->reject();
        }
    });
    closer.start(10);
    QTest::mouseClick(btnOpen, Qt::LeftButton);
    EXPECT_EQ(openMore.count(), 1);
}

TEST_F(MainWindowTest, RecentStudiesKeepTenAndShowFive)
{
    start();
    // The id is padded to two digits to form the day, so id 1 gives 20260101103000. The newest
    // goes to the front and the list stops at ten, which drops ids 1 and 2 and leaves 12 down to
    // 3.
    for (int id = 1; id <= 12; ++id)
        m_window->addRecentStudy(id, QString("202601%1").arg(id, 2, 10, QChar('0')) + "103000",
            QString("Last%1").arg(id), QString("First%1").arg(id));
    const QStringList stored = recentSetting();
    ASSERT_EQ(stored.size(), 10);
    EXPECT_EQ(stored.first(), "12||20260112103000||Last12||First12");
    EXPECT_EQ(stored.last(), "3||20260103103000||Last3||First3");

    m_window->fillRecentStudies();
    auto* tree = child<QTreeWidget>("treeStudies");
    // Column 0 carries the study id for the program and is hidden from the user.
    EXPECT_TRUE(tree->isColumnHidden(0));
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    for (int row = 0; row < 5; ++row) {
        const int id = 12 - row;
        QTreeWidgetItem* item = tree->topLevelItem(row);
        EXPECT_EQ(item->data(0, Qt::DisplayRole).toInt(), id);
        EXPECT_EQ(item->text(1), QString("Last%1, First%1").arg(id));
        EXPECT_EQ(item->data(2, Qt::DisplayRole).toDateTime(),
            QDateTime(QDate(2026, 1, id), QTime(10, 30)));
    }

    auto* btnOpenOK = child<QPushButton>("btnOpenOK");
    EXPECT_FALSE(btnOpenOK->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_TRUE(btnOpenOK->isEnabled());
    tree->clear();
    EXPECT_FALSE(btnOpenOK->isEnabled());
}

// The settings hold the recent patients' names: the file is its owner's
// alone, and a write that fails is said once, in words, until one succeeds.
TEST_F(MainWindowTest, TheSettingsFileIsPrivateAndAFailedWriteWarnsOnce)
{
    // With this mask a new file would normally be 0644, so 0600 below shows that the program
    // restricts it itself.
    const mode_t oldMask = ::umask(022);
    start();
    const QString file = QSettings().fileName();
    m_window->addRecentStudy(1, "20260101103000", "Last", "First");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + "|" + box->text();
            box->accept();
        }
    });
    closer.start(20);
    // A folder in the file's place makes each later save fail until it is removed.
    auto blockWrites = [&file] {
        QFile::remove(file);
        QDir().mkpath(file);
    };
    blockWrites();
    m_window->addRecentStudy(2, "20260102103000", "Last", "Second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 10000));
    m_window->removeRecentStudy(1);
    // About ten ticks of the closer, enough for a second box to be caught if the second failure
    // opened one.
    QTest::qWait(200);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(
        "Warning|The settings could not be saved to " + QDir::toNativeSeparators(file)))
        << boxes[0].toStdString();

    QDir().rmdir(file);
    // This save succeeds and so ends the silence; the next failure has to warn again, which gives
    // the second box.
    m_window->addRecentStudy(3, "20260103103000", "Last", "Third");
    blockWrites();
    m_window->removeRecentStudy(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, 10000));
    QDir().rmdir(file);
    ::umask(oldMask);
}

TEST_F(MainWindowTest, RecentStudiesSkipMalformedEntries)
{
    start();
    // Cut at the separator, an entry needs exactly four fields: the first has an empty first name
    // and stays, the second has one field and the last five, and both are passed over. A bad date
    // does not reject the third; its date column stays empty.
    QSettings().setValue("MainWindow/RecentStudyList",
        QStringList { "7||20260105083000||Ruiz||", "bad entry", "8||not a date||Gil||Eva",
            "9||20260105||a||b||c" });
    m_window->fillRecentStudies();
    auto* tree = child<QTreeWidget>("treeStudies");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "Ruiz, ");
    EXPECT_EQ(tree->topLevelItem(1)->data(0, Qt::DisplayRole).toInt(), 8);
    EXPECT_TRUE(tree->topLevelItem(1)->text(2).isEmpty());
    EXPECT_EQ(recentSetting().size(), 4); // skipped, not removed
}

TEST_F(MainWindowTest, NamesWithTheSeparatorStayReadable)
{
    start();
    // Bars inside a name and at its edges, where they touch the separator, are the cases in which
    // a plain split would cut at the wrong place.
    m_window->addRecentStudy(1, "20260105083000", "Ruiz||Gil", "Ana|");
    m_window->addRecentStudy(2, "20260105093000", "|Paz", "||");
    m_window->fillRecentStudies();
    auto* tree = child<QTreeWidget>("treeStudies");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "|Paz, ||");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "Ruiz||Gil, Ana|");
    EXPECT_EQ(tree->topLevelItem(1)->data(2, Qt::DisplayRole).toDateTime(),
        QDateTime(QDate(2026, 1, 5), QTime(8, 30)));
    // The whole entry in the tooltip, as the columns are narrow.
    EXPECT_TRUE(tree->topLevelItem(1)->toolTip(1).startsWith("Ruiz||Gil, Ana|\n"));

    m_window->removeRecentStudy(2);
    m_window->fillRecentStudies();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::DisplayRole).toInt(), 1);
}

TEST_F(MainWindowTest, RemovingARecentStudyMatchesTheWholeId)
{
    start();
    m_window->addRecentStudy(12, "20260101120000", "Doce", "A");
    m_window->addRecentStudy(123, "20260101123000", "Ciento", "B");
    m_window->addRecentStudy(12, "20260101130000", "Doce", "A"); // duplicates are kept

    // Takes out the newest entry for 12 and leaves the older one, and must not touch 123, which
    // begins with the same digits.
    m_window->removeRecentStudy(12);
    EXPECT_EQ(recentSetting(),
        (QStringList { "123||20260101123000||Ciento||B", "12||20260101120000||Doce||A" }));
    // An id that is not in the list changes nothing.
    m_window->removeRecentStudy(5);
    EXPECT_EQ(recentSetting().size(), 2);
}

} // namespace
