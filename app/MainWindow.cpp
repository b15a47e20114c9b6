/*
 * Runs the launcher window, from opening the study store to handing each finished examination over
 * to export or review. Patient data typed in folding panels becomes a TStudyInfo, which a start
 * method joins with a device built from the current settings and a new study, then passes to a
 * full-screen monitor window. A shared run object keeps device and study alive until that window
 * is destroyed; the finish handler then saves and closes the study. This window stays disabled
 * meanwhile, which also blocks closing it. The methods share the global studyStorage, so startup()
 * must have succeeded before any of them touches a study.
 */
#include "MainWindow.h"

#include "ConfigDialog.h"
#include "EcgMonitorWindow.h"
#include "OpenStudyDialog.h"
#include "StudyDialog.h"
#include "TApplication.h"
#include "TDemoAcqDevice.h"
#include "TDemoRecording.h"
#include "TEcgAcqDevice.h"
#include "TEquipmentDriver.h"
#include "TExamSetup.h"
#include "TExamWindowFactory.h"
#include "THRAcqDevice.h"
#include "TKipnetTreadmill.h"
#include "TLocalStudyStorage.h"
#include "TOlmoErgometer.h"
#include "TProcessMemory.h"
#include "TProtocol.h"
#include "TSettingsFile.h"
#include "TStoreMessages.h"
#include "TStudy.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPropertyAnimation>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleOptionFrame>
#include <QTimer>

#include <exception>
#include <utility>

namespace {

// Fourteen digits, year first and local time. fillRecentStudies() parses the same pattern from a
// literal of its own, so the two must change together.
const char* const DateTimeFormat = "yyyyMMddHHmmss";
constexpr int DemoChannels = 14;
constexpr int DemoRate = 500;
constexpr double DemoRange = 300.0;

// A function-local static is built on first use, so setWindowFactories() can be called before any
// window exists, whatever the order of static initialisation. While it is empty,
// startStressStudy() falls back to createStressMonitorWindow().
MainWindow::TStressMonitorFactory& stressMonitorFactory()
{
    static MainWindow::TStressMonitorFactory factory;
    return factory;
}

// Same arrangement for reviews: while this is empty, openStudy() calls createReviewWindow()
// instead.
MainWindow::TReviewWindowFactory& reviewWindowFactory()
{
    static MainWindow::TReviewWindowFactory factory;
    return factory;
}

std::string now()
{
    return QDateTime::currentDateTime().toString(QLatin1String(DateTimeFormat)).toStdString();
}

// toStdString() encodes as UTF-8, the encoding the finish handlers assume when they read the
// patient's names back with fromUtf8().
std::string utf8(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

const char* const RecentStudyListKey = "MainWindow/RecentStudyList";
// More entries are stored than shown, so older ones can move up when removeRecentStudy() drops an
// entry or a malformed one is skipped.
constexpr int RecentStudiesKept = 10;
constexpr int RecentStudiesShown = 5;
// The maximum height of an unfolded panel: animateFrame() ends its unfolding here and starts its
// folding from here.
constexpr int PanelHeight = 110;
constexpr int AnimationMs = 150;
constexpr int HiddenStressButtonHeight = 40;

// Splits an entry into id, date-time, last name and first name. addRecentStudy() has the same two
// bars inside its pattern text, so a change here must be made there as well.
const char* const RecentSeparator = "||";
// Set around every '|' of a stored name: no name then holds the separator or
// touches it, and the entry still reads the same on screen.
const QChar ZeroWidthSpace(0x200B);

// Both sex buttons unchecked: an exclusive group would keep one checked.
void uncheckBoth(QButtonGroup* group, QPushButton* first, QPushButton* second)
{
    group->setExclusive(false);
    first->setChecked(false);
    second->setChecked(false);
    // Back to exclusive, so that the next click again leaves just one of the two checked.
    group->setExclusive(true);
}

// With a zero-width space on both sides of each bar, "A||B" has two such spaces between its bars
// and split() finds no separator in it. A name that ends in a bar ends in the space instead, so it
// cannot merge with the separator that follows.
QString storedName(QString name)
{
    return name.replace(QLatin1Char('|'), QString(ZeroWidthSpace) + '|' + ZeroWidthSpace);
}

// Undoes storedName() for display. A zero-width space that was in the name from the start goes
// too, which does not show on screen.
QString shownName(QString name)
{
    return name.remove(ZeroWidthSpace);
}

// Files the protocol library moved aside because it could not read them.
QStringList movedAsideLibraries(const QString& dataFolder)
{
    // Sorted by name, which decides the file startup() reports when there are several new ones:
    // the last.
    return QDir(dataFolder)
        .entryList({ QStringLiteral("protocols.json.bad-*") }, QDir::Files, QDir::Name);
}

// The hints of a line edit: a placeholder clearly dimmer than typed text
// (the style sheet gives both its text colour), and the whole text or
// placeholder as the tooltip while the field is too narrow for it.
class TFieldHints : public QObject
{
public:
    // The edit is both parent and subject, so the hints are deleted with it and need no other
    // owner.
    explicit TFieldHints(QLineEdit* edit)
        : QObject(edit)
        , m_edit(edit)
    {
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this] { updateToolTip(); });
        updatePlaceholderColor();
        updateToolTip();
    }

    // Only watches: the base class returns false, so the edit still receives the event afterwards.
    // Text changes do not come through here but through the textChanged connection.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange: // the style sheet sets it again on every repolish
            updatePlaceholderColor();
            break;
        case QEvent::Polish:
        case QEvent::StyleChange:
            updatePlaceholderColor();
            updateToolTip();
            break;
        case QEvent::Resize:
        case QEvent::FontChange:
            updateToolTip();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void updatePlaceholderColor()
    {
        QPalette palette = m_edit->palette();
        // setPalette() below sends another PaletteChange, which leads straight back here through
        // eventFilter(). This test ends that loop, as the second pass finds both colours already
        // set.
        if (palette.color(QPalette::Active, QPalette::PlaceholderText) == PlaceholderColor
            && palette.color(QPalette::Inactive, QPalette::PlaceholderText) == PlaceholderColor)
            return;
        // The Disabled group is left out, so a disabled field keeps the placeholder colour of its
        // style.
        for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
            palette.setColor(group, QPalette::PlaceholderText, PlaceholderColor);
        m_edit->setPalette(palette);
    }

    void updateToolTip()
    {
        // Measures what the user sees at the moment: the placeholder while the field is empty, the
        // text otherwise.
        const QString shown = m_edit->text().isEmpty() ? m_edit->placeholderText() : m_edit->text();
        // The style works out the usable rectangle from this option, so the result follows the
        // frame and padding of the style in use.
        QStyleOptionFrame option;
        option.initFrom(m_edit);
        option.lineWidth = m_edit->hasFrame() ? 1 : 0;
        const QRect contents
            = m_edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_edit);
        const QMargins margins = m_edit->textMargins();
        // QLineEdit keeps 2 pixels free on either side of its text.
        const int room = contents.width() - margins.left() - margins.right() - 4;
        // For example, contents 100 pixels wide without text margins leave room for 96: a text of
        // 96 pixels fits, one of 97 gets the tooltip.
        const bool fits = m_edit->fontMetrics().horizontalAdvance(shown) <= room;
        // An empty tooltip shows nothing, which also clears the one left from a longer text.
        m_edit->setToolTip(fits ? QString() : shown);
    }

    static const QColor PlaceholderColor;
    QLineEdit* m_edit; // the parent
};

const QColor TFieldHints::PlaceholderColor(0x8c, 0x8c, 0x8c);

} // namespace

// Called first in the constructor, before this window reads or writes a setting.
void MainWindow::protectSettings()
{
    TSettingsFile::protect(QSettings());
    // The reporter captures no window, and its timer is bound to the application, so the message
    // can still appear after the window that wrote the settings is gone. The file name is copied
    // because the message is shown after this call has returned.
    TSettingsFile::setReporter([](const QString& fileName) {
        // From the event loop: the write may come from a window's destructor.
        QTimer::singleShot(0, qApp, [fileName] {
            QMessageBox::warning(QApplication::activeWindow(), tr("Warning"),
                tr("The settings could not be saved to %1\nCheck that the disk is not full and "
                   "that the file can be written.")
                    .arg(QDir::toNativeSeparators(fileName)));
        });
    });
}

// Prepares the widgets and connections and leaves the study store alone; that is opened later by
// startup(), from the event loop.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::MainWindow>())
{
    protectSettings();
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("%1 %2").arg(
        QCoreApplication::organizationName(), QCoreApplication::applicationName()));

    m_ui->lblVetBrand->hide();
    QFont appNameFont = m_ui->lblAppName->font();
    appNameFont.setPointSize(24);
    m_ui->lblAppName->setFont(appNameFont);
    m_ui->lblAppName->setText(tr("ECG"));
    m_ui->lblAppName->move(m_ui->lblAppName->pos() + QPoint(0, 5));
    m_ui->lblVersion->move(m_ui->lblVersion->pos() - QPoint(0, 10));
    m_ui->lblVersion->setText(tr("v %1").arg(QCoreApplication::applicationVersion()));

    // Only the resting ECG can be started from here: the stress entry goes
    // and the window shrinks by its height.
    m_ui->btnNewStudyStress->hide();
    m_ui->frameLauncher->resize(
        m_ui->frameLauncher->width(), m_ui->frameLauncher->height() - HiddenStressButtonHeight);
    // The buttons below the hidden entry move up by the same 40 pixels that the frame and the
    // window lose.
    m_ui->btnConfig->move(m_ui->btnConfig->pos() - QPoint(0, HiddenStressButtonHeight));
    m_ui->btnClose->move(m_ui->btnClose->pos() - QPoint(0, HiddenStressButtonHeight));
    setMinimumHeight(minimumHeight() - HiddenStressButtonHeight);
    setMaximumHeight(maximumHeight() - HiddenStressButtonHeight);

    m_ui->btnWorklistEcg->setVisible(false);
    m_ui->btnWorklistStress->setVisible(false);

    // The panels start folded at height zero and hidden. The entry buttons take a hidden panel as
    // closed, so their first click unfolds it.
    for (QWidget* frame : { m_ui->frameEcg, m_ui->frameStressTest, m_ui->frameOpenStudy }) {
        frame->setMaximumHeight(0);
        frame->hide();
    }

    // Column 0 carries the study id for the open handlers; the user sees only the patient and the
    // date.
    m_ui->treeStudies->setColumnHidden(0, true);

    m_ui->btnStartEcg->setEnabled(false);
    m_ui->btnStartStress->setEnabled(false);
    m_ui->btnOpenOK->setEnabled(false);

    // The stress test needs a plausible age; the resting ECG takes any age
    // (an infant's too) and only keeps letters out, it never gates Start.
    m_ui->txtAgeEcg->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_ui->txtAgeEcg));
    // The validator still lets an unfinished number be typed: "1" is below 2 but may become "12".
    // It is hasAcceptableInput() in updateStressStart() that holds Start back for "1" and for an
    // empty field.
    m_ui->txtAgeStress->setValidator(new QIntValidator(2, 120, m_ui->txtAgeStress));

    // Must come after setupUi(), since it finds the line edits that exist at this moment, at any
    // depth. A field created later gets no hints.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        new TFieldHints(edit);

    // textEdited reports typing but not clear() or setText(). Code that changes these fields must
    // therefore set the Start button itself, as the reset methods do.
    connect(m_ui->txtFirstNameEcg, &QLineEdit::textEdited, this, [this] { updateEcgStart(); });
    connect(m_ui->txtLastNameEcg, &QLineEdit::textEdited, this, [this] { updateEcgStart(); });
    connect(
        m_ui->txtFirstNameStress, &QLineEdit::textEdited, this, [this] { updateStressStart(); });
    connect(m_ui->txtLastNameStress, &QLineEdit::textEdited, this, [this] { updateStressStart(); });
    connect(m_ui->txtAgeStress, &QLineEdit::textEdited, this, [this] { updateStressStart(); });
    connect(m_ui->btnMaleStress, &QPushButton::clicked, this, [this] { updateStressStart(); });
    connect(m_ui->btnFemaleStress, &QPushButton::clicked, this, [this] { updateStressStart(); });
    for (QPushButton* button :
        { m_ui->btnMaleEcg, m_ui->btnFemaleEcg, m_ui->btnMaleStress, m_ui->btnFemaleStress }) {
        // Connected to toggled, not clicked, so the bold font also goes when uncheckBoth() clears
        // the buttons from code.
        connect(button, &QPushButton::toggled, button, [button](bool checked) {
            QFont font = button->font();
            font.setWeight(checked ? QFont::Bold : QFont::Normal);
            button->setFont(font);
        });
    }
    // With no current item the pointer is null and Open is disabled.
    connect(m_ui->treeStudies, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current) { m_ui->btnOpenOK->setEnabled(current != nullptr); });

    // The timer can fire only once the event loop runs, so the constructor has finished and the
    // window can appear before the store blocks the thread.
    auto* startupTimer = new QTimer(this);
    startupTimer->setSingleShot(true);
    startupTimer->setInterval(10);
    connect(startupTimer, &QTimer::timeout, this, &MainWindow::startup);
    startupTimer->start();
}

MainWindow::~MainWindow()
{
    // Only when the run ends under an examination: the monitor goes first,
    // as its end handler's device goes with this window.
    delete m_monitor.data();
}

// Opens the study store and fills the protocol list. When the store cannot be opened it ends the
// run and leaves the window disabled, so nothing can reach the unset studyStorage.
void MainWindow::startup()
{
    // processEvents() below would otherwise let a click through to a handler that uses
    // studyStorage before it is set.
    setEnabled(false);
    QProgressDialog progress(this);
    progress.setLabelText(tr("Please wait..."));
    // A null text removes the Cancel button: opening the store cannot be interrupted.
    progress.setCancelButtonText(QString());
    progress.setRange(0, 1);
    progress.setModal(true);
    progress.show();
    // Gives the progress dialog a chance to paint, as no events are handled while the store is
    // being opened.
    QCoreApplication::processEvents();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString dataLocation
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString root
        = QStringLiteral("%1/%2").arg(dataLocation, QStringLiteral("VelmarixStress"));
    const QString dataFolder = root + QStringLiteral("/data");
    // Taken before the store opens. What is there afterwards but not in this list was moved aside
    // during this start.
    const QStringList movedBefore = movedAsideLibraries(dataFolder);
    try {
        // The store creates only the last level; a fresh account may not
        // have its data folder yet.
        QDir().mkpath(dataLocation);
        studyStorage = new TLocalStudyStorage(root);
    } catch (const std::exception& e) {
        // Without a store nothing can work: end the run, saying which folder.
        QApplication::restoreOverrideCursor();
        TApplication::endWithError(storeFailureText(root, e));
        return;
    }
    QApplication::restoreOverrideCursor();
    progress.hide();

    fillProtocolCombo();
    setEnabled(true);

    // The library moves an unreadable file aside only once, so this is said once.
    QStringList moved = movedAsideLibraries(dataFolder);
    // If one moved file was there before and two are there now, just the second remains, so an old
    // one is not reported again at each start.
    for (const QString& name : movedBefore)
        moved.removeAll(name);
    if (!moved.isEmpty()) {
        const QString path = QDir::toNativeSeparators(QDir(dataFolder).filePath(moved.last()));
        // Shown from the event loop, after startup() has returned, so the modal box does not hold
        // up the rest of the start.
        QTimer::singleShot(0, this, [this, path] {
            QMessageBox::warning(this, tr("Warning"),
                tr("The protocol library could not be read and was moved to\n%1\n"
                   "The built-in protocols are in use; protocols made by users are "
                   "in the moved file.")
                    .arg(path));
        });
    }
}

// Looks for the cause from the outside in: the folder's existence, its permissions, then the two
// files in it. The first one found is reported, and the exception's text is used when none is.
QString MainWindow::storeFailureText(const QString& root, const std::exception& error) const
{
    const QString dataFolder = root + QStringLiteral("/data");
    QString why;
    // mkpath() also succeeds for a folder that already exists, so false means it is missing and
    // could not be made. The check itself creates the folder when it can.
    if (!QDir().mkpath(dataFolder)) {
        why = tr("it cannot be created.");
    } else if (!QFileInfo(dataFolder).isWritable()) {
        why = tr("there is no permission to write in it.");
    } else {
        for (const char* name : { "studies.sqlite", "protocols.json" }) {
            const QFileInfo file(QDir(dataFolder).filePath(QString::fromLatin1(name)));
            // A missing file is no cause of failure and is passed over. A folder under the file's
            // name is one, hence isFile().
            if (file.exists() && (!file.isFile() || !file.isReadable() || !file.isWritable())) {
                why = tr("the file %1 cannot be read or written.")
                          .arg(QDir::toNativeSeparators(file.filePath()));
                break;
            }
        }
    }
    // Any other cause is known only to the store: its own text says it.
    if (why.isEmpty())
        why = TStoreMessages::text(error);
    return tr("Cannot open the data folder %1: %2").arg(QDir::toNativeSeparators(root), why);
}

// Appends without clearing, so a second call would list the protocols twice. The tilt test entry
// is left untranslated because startStressStudy() recognises it by exactly this text.
void MainWindow::fillProtocolCombo()
{
    for (const std::string& name : studyStorage->protocolNames())
        m_ui->cboStageProtocol->addItem(QString::fromStdString(name));
    // Never stored: it is built when a tilt test starts.
    m_ui->cboStageProtocol->addItem(QStringLiteral("Tilt test"));

    const QString last = QSettings().value(QStringLiteral("StudyDialog/LastProtocol")).toString();
    if (!last.isEmpty()) {
        // The protocol may have been deleted or renamed since the last test. findText() then gives
        // -1 and the combo box keeps its present choice.
        const int index = m_ui->cboStageProtocol->findText(last, Qt::MatchExactly);
        if (index >= 0)
            m_ui->cboStageProtocol->setCurrentIndex(index);
    }
}

void MainWindow::updateEcgStart()
{
    // Trimmed, so a name made of spaces alone does not count as filled in.
    m_ui->btnStartEcg->setEnabled(!m_ui->txtLastNameEcg->text().trimmed().isEmpty()
        && !m_ui->txtFirstNameEcg->text().trimmed().isEmpty());
}

// Called after each change of a name, the age or the sex. The quick start relies on this gate:
// stressFormInfo(true) takes a valid age and a chosen sex for granted.
void MainWindow::updateStressStart()
{
    const bool sexChosen = m_ui->btnMaleStress->isChecked() || m_ui->btnFemaleStress->isChecked();
    m_ui->btnStartStress->setEnabled(!m_ui->txtLastNameStress->text().trimmed().isEmpty()
        && !m_ui->txtFirstNameStress->text().trimmed().isEmpty()
        && m_ui->txtAgeStress->hasAcceptableInput() && sexChosen);
}

void MainWindow::on_btnNewStudyStress_clicked()
{
    // The first click unfolds the panel; a click while it is open acts as its More button and
    // leads to the full dialog.
    if (m_ui->frameStressTest->isVisible()) {
        m_ui->btnMoreStress->click();
        return;
    }
    animateFrame(m_ui->frameStressTest);
    m_ui->txtLastNameStress->setFocus();
}

void MainWindow::on_btnNewStudyEcg_clicked()
{
    if (m_ui->frameEcg->isVisible()) {
        m_ui->btnMoreEcg->click();
        return;
    }
    animateFrame(m_ui->frameEcg);
    m_ui->txtLastNameEcg->setFocus();
}

void MainWindow::on_btnOpenStudy_clicked()
{
    if (m_ui->frameOpenStudy->isVisible()) {
        m_ui->btnOpenMore->click();
        return;
    }
    // Refilled at each opening, so studies recorded or deleted since the last time are taken into
    // account.
    fillRecentStudies();
    animateFrame(m_ui->frameOpenStudy);
    m_ui->btnOpenOK->setDefault(true);
}

void MainWindow::on_btnOpenMore_clicked()
{
    OpenStudyDialog browser(this);
    // Deletions happen while the browser is still open, so the list behind it is updated at once
    // and offers no study that is gone.
    connect(&browser, &OpenStudyDialog::deletedStudy, this, [this](int id) {
        removeRecentStudy(id);
        fillRecentStudies();
    });
    // An id of -1 means that no study was selected, even if the dialog was accepted.
    if (browser.exec() == QDialog::Accepted && browser.selectedStudyId != -1)
        openStudy(browser.selectedStudyId);
}

void MainWindow::on_btnOpenOK_clicked()
{
    if (QTreeWidgetItem* item = m_ui->treeStudies->currentItem())
        openStudy(item->data(0, Qt::DisplayRole).toInt());
}

void MainWindow::on_treeStudies_itemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (item != nullptr)
        openStudy(item->data(0, Qt::DisplayRole).toInt());
}

void MainWindow::on_btnConfig_clicked()
{
    ConfigDialog dialog(this);
    dialog.exec();
}

// Unfolds one panel and folds the other open ones over the same 150 ms, so one panel remains open.
// The maximum height is what is animated, and the layout follows it.
void MainWindow::animateFrame(QWidget* frame)
{
    // A panel that is already open is left alone; starting over would make it collapse to zero
    // first.
    if (frame->isVisible())
        return;
    frame->setMaximumHeight(0);
    frame->show();
    auto* unfold = new QPropertyAnimation(frame, "maximumHeight", frame);
    unfold->setDuration(AnimationMs);
    unfold->setStartValue(0);
    unfold->setEndValue(PanelHeight);
    unfold->setEasingCurve(QEasingCurve::InCubic);
    // The animation deletes itself when it ends. Its parent is the frame, so it also goes if the
    // frame does.
    unfold->start(QAbstractAnimation::DeleteWhenStopped);

    for (QWidget* other : { static_cast<QWidget*>(m_ui->frameStressTest),
             static_cast<QWidget*>(m_ui->frameEcg), static_cast<QWidget*>(m_ui->frameOpenStudy) }) {
        if (other == frame || !other->isVisible())
            continue;
        auto* fold = new QPropertyAnimation(other, "maximumHeight", other);
        fold->setDuration(AnimationMs);
        fold->setStartValue(PanelHeight);
        fold->setEndValue(0);
        fold->setEasingCurve(QEasingCurve::OutCubic);
        // Hidden only once the folding is over, otherwise the panel would vanish at once. Until
        // then isVisible() still reports it as open.
        connect(fold, &QPropertyAnimation::finished, other, &QWidget::hide);
        fold->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Puts the study at the head of the stored list, newest first. Study 12 of A, B is stored as 12,
// the date-time, A and B with two bars between neighbours.
void MainWindow::addRecentStudy(
    int id, const QString& studyDateTime, const QString& lastName, const QString& firstName)
{
    QSettings settings;
    QStringList list = settings.value(RecentStudyListKey).toStringList();
    // A single arg() call with four values replaces the markers in one pass. With chained calls, a
    // name containing "%4" would itself be filled in.
    list.prepend(
        QStringLiteral("%1||%2||%3||%4")
            .arg(QString::number(id), studyDateTime, storedName(lastName), storedName(firstName)));
    // With ten entries stored, the new one makes eleven and the oldest falls off the end.
    while (list.size() > RecentStudiesKept)
        list.removeLast();
    settings.setValue(RecentStudyListKey, list);
    TSettingsFile::commit(settings);
}

void MainWindow::removeRecentStudy(int id)
{
    QSettings settings;
    QStringList list = settings.value(RecentStudyListKey).toStringList();
    const QString wanted = QString::number(id);
    for (int i = 0; i < list.size(); ++i) {
        // Compares the whole first field, so removing study 1 does not touch study 12.
        if (list.at(i).section(QLatin1String(RecentSeparator), 0, 0) == wanted) {
            list.removeAt(i);
            break;
        }
    }
    settings.setValue(RecentStudyListKey, list);
    TSettingsFile::commit(settings);
}

// Shows the first five well-formed entries of the stored list. If the second of ten is malformed,
// entries 1, 3, 4, 5 and 6 appear, since a skipped entry does not count.
void MainWindow::fillRecentStudies()
{
    m_ui->treeStudies->clear();
    const QStringList list = QSettings().value(RecentStudyListKey).toStringList();
    int shown = 0;
    for (const QString& entry : list) {
        if (shown == RecentStudiesShown)
            break;
        const QStringList parts = entry.split(QLatin1String(RecentSeparator), Qt::KeepEmptyParts);
        // The names cannot add fields, thanks to storedName(), so a well-formed entry has exactly
        // four. Empty names still count because empty parts are kept.
        if (parts.size() != 4)
            continue;
        auto* item = new QTreeWidgetItem(m_ui->treeStudies);
        item->setData(0, Qt::DisplayRole, parts.at(0).toInt());
        const QString patient
            = QStringLiteral("%1, %2").arg(shownName(parts.at(2)), shownName(parts.at(3)));
        item->setText(1, patient);
        const QDateTime date = QDateTime::fromString(parts.at(1), QStringLiteral("yyyyMMddHHmmss"));
        // Stored as a date-time, not as text, so the view formats it for the user's locale.
        item->setData(2, Qt::DisplayRole, date);
        // The columns are narrow: the whole entry is in the tooltip.
        const QString whole = date.isValid()
            ? QStringLiteral("%1\n%2").arg(patient, QLocale().toString(date, QLocale::ShortFormat))
            : patient;
        item->setToolTip(1, whole);
        item->setToolTip(2, whole);
        ++shown;
    }
}

void MainWindow::on_btnClose_clicked()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Disabled means an examination (or the start-up) is running: the window
    // manager's close button must not end the program under it.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // Open review windows are closed along with this one. They delete themselves on closing, and
    // their destroyed handler saves and closes the study they show.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != this && widget->isVisible())
            widget->close();
    }
    event->accept();
}

void MainWindow::resetEcgForm()
{
    for (QLineEdit* edit : { m_ui->txtLastNameEcg, m_ui->txtFirstNameEcg,
             m_ui->txtPersonIdNumberEcg, m_ui->txtPatientIdEcg, m_ui->txtAgeEcg })
        edit->clear();
    uncheckBoth(m_ui->buttonGroupSexEcg, m_ui->btnMaleEcg, m_ui->btnFemaleEcg);
    m_ui->txtLastNameEcg->setFocus();
    m_ui->btnStartEcg->setEnabled(false);
}

// The protocol choice is not reset, so the next test is offered the same one.
void MainWindow::resetStressForm()
{
    for (QLineEdit* edit : { m_ui->txtLastNameStress, m_ui->txtFirstNameStress,
             m_ui->txtPersonIdNumberStress, m_ui->txtPatientIdStress, m_ui->txtAgeStress })
        edit->clear();
    uncheckBoth(m_ui->buttonGroupSexStress, m_ui->btnMaleStress, m_ui->btnFemaleStress);
    m_ui->txtLastNameStress->setFocus();
    m_ui->btnStartStress->setEnabled(false);
}

// What the end handler of a resting ECG needs once its window is gone.
struct MainWindow::TEcgRun
{
    TExamSetup exam; // the device and the study
    TStudyInfo info; // the completed record, for a repeat
    bool repeat = false; // handed over by the window as it closes
};

// Captured as a shared pointer by the monitor's destroyed handler, so what it holds outlives the
// window that works with it.
struct MainWindow::TStressRun
{
    TExamSetup exam; // the device, the study, the protocol and the equipment
};

// Applies to windows opened from now on. An empty function restores the built-in window.
void MainWindow::setWindowFactories(
    TStressMonitorFactory stressMonitor, TReviewWindowFactory review)
{
    stressMonitorFactory() = std::move(stressMonitor);
    reviewWindowFactory() = std::move(review);
}

// Expects an empty protocol: each stage is inserted at the index equal to the present count. The
// result is 13 stages, one rest of 600 and twelve of 180, together 600 + 2160 = 2760 in the unit
// of setDuration().
void makeTiltTestProtocol(TProtocol& protocol)
{
    protocol.setType(TProtocol::TiltTest);
    protocol.m_name = "Tilt test";
    TStage& rest = protocol.insertStage(0);
    rest.setPhase(TStage::Rest);
    rest.setDuration(600.0);
    for (int i = 1; i <= 12; ++i) {
        TStage& stage = protocol.insertStage(i);
        stage.setPhase(TStage::Recovery);
        stage.setDuration(180.0);
    }
}

// For a quick start the study is stamped with the present time. Otherwise the date-time stays
// empty and the record merely prefills StudyDialog.
TStudyInfo MainWindow::ecgFormInfo(bool quickStart) const
{
    TStudyInfo info;
    info.studyType = "ECG";
    if (quickStart)
        info.studyDateTime = now();
    info.lastName = utf8(m_ui->txtLastNameEcg);
    info.firstName = utf8(m_ui->txtFirstNameEcg);
    info.personIdNumber = utf8(m_ui->txtPersonIdNumberEcg);
    info.medicalHistoryNumber = utf8(m_ui->txtPatientIdEcg);
    info.age = utf8(m_ui->txtAgeEcg);
    // The sex may stay empty here, as the resting ECG starts without it.
    info.sex = m_ui->btnMaleEcg->isChecked() ? "M" : m_ui->btnFemaleEcg->isChecked() ? "F" : "";
    info.protocolName = "ECG";
    return info;
}

// Reads the stress form in two ways. A quick start needs a complete form and adds the date-time
// and the heart rate limits; otherwise the form may be half filled and goes to StudyDialog as it
// is.
TStudyInfo MainWindow::stressFormInfo(bool quickStart) const
{
    TStudyInfo info;
    info.studyType = "Stress test";
    info.lastName = utf8(m_ui->txtLastNameStress);
    info.firstName = utf8(m_ui->txtFirstNameStress);
    info.personIdNumber = utf8(m_ui->txtPersonIdNumberStress);
    info.medicalHistoryNumber = utf8(m_ui->txtPatientIdStress);
    info.age = utf8(m_ui->txtAgeStress);
    info.protocolName = m_ui->cboStageProtocol->currentText().toStdString();
    if (quickStart) {
        info.studyDateTime = now();
        // Not male means female here: Start is enabled only once one of the two buttons is
        // checked.
        info.sex = m_ui->btnMaleStress->isChecked() ? "M" : "F";
        const int age = m_ui->txtAgeStress->text().toInt();
        // A man of 40 gets 220 - 40 = 180, a woman of 45 gets 210 - 45 = 165. Ages up to 120 keep
        // the result positive, at least 90.
        const int maxRate = (m_ui->btnMaleStress->isChecked() ? 220 : 210) - age;
        info.trainingZoneMax = std::to_string(maxRate);
        // Multiplied before dividing, as 85 / 100 would be zero in integers. The fraction is cut
        // off: 165 * 85 / 100 = 140.25 becomes 140.
        info.trainingZoneSubMax = std::to_string(maxRate * 85 / 100);
    } else {
        info.sex = m_ui->btnMaleStress->isChecked() ? "M"
            : m_ui->btnFemaleStress->isChecked()    ? "F"
                                                    : "";
    }
    return info;
}

void MainWindow::on_btnStartEcg_clicked()
{
    // The form is not cleared here but when the examination ends, so a start that fails leaves the
    // typed data in place.
    startEcgStudy(ecgFormInfo(true));
}

void MainWindow::on_btnStartStress_clicked()
{
    TStudyInfo info = stressFormInfo(true);
    startStressStudy(info);
}

void MainWindow::on_btnMoreEcg_clicked()
{
    StudyDialog dialog(this, ecgFormInfo(false));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog holds its own copy of the data, so the form can be cleared before the study
    // starts.
    resetEcgForm();
    startEcgStudy(dialog.studyInfo());
}

void MainWindow::on_btnMoreStress_clicked()
{
    StudyDialog dialog(this, stressFormInfo(false));
    if (dialog.exec() != QDialog::Accepted)
        return;
    resetStressForm();
    // A named copy, because startStressStudy() takes a reference and may change the study type.
    TStudyInfo info = dialog.studyInfo();
    startStressStudy(info);
}

// Builds the device the settings ask for. They are read at each start, so a change made in
// ConfigDialog applies from the next examination on. Nothing is returned for the caller to check
// against null: each path ends in a device.
std::unique_ptr<TAcqDevice> MainWindow::createAcqDriver(bool tiltTestMask)
{
    QSettings settings;
    const QString mode = settings.value(QStringLiteral("Config/AcqMode"), QString()).toString();
    // Zero, the default, means not set: the device then keeps its own range. The demo device does
    // not use this value.
    const double gain = settings.value(QStringLiteral("Config/SignalGain"), 0).toDouble();
    const bool hrProtocol = settings.value(QStringLiteral("Config/HRProtocol"), false).toBool();
    const int mask = tiltTestMask ? acqTiltTestMask : acqAllChannelsMask;

    if (mode == QLatin1String("demo")) {
        return std::make_unique<TDemoAcqDevice>(
            QFile::encodeName(TDemoRecording::path()).constData(), DemoChannels, DemoRate, 2, 16,
            DemoRange, 0, mask);
    }
    if (mode == QLatin1String("bluetooth-com")) {
        // Kept in a named variable so that the pointer from constData() stays valid through the
        // constructor calls below.
        const QByteArray port = settings.value(QStringLiteral("Config/AcqBluetoothPort"), QString())
                                    .toString()
                                    .toLocal8Bit();
        // THRAcqDevice takes no channel mask, so the tilt test mask has no effect with this
        // setting.
        if (hrProtocol) {
            auto device = std::make_unique<THRAcqDevice>(port.constData(), 570000);
            if (gain > 0)
                device->setRange(gain);
            return device;
        }
        auto device = std::make_unique<TEcgAcqDevice>(port.constData(), 230400, mask);
        if (gain > 0)
            device->setRange(gain);
        return device;
    }
    // Anything else is the USB unit, which finds its own port.
    if (hrProtocol) {
        auto device = std::make_unique<THRAcqDevice>();
        if (gain > 0)
            device->setRange(gain);
        return device;
    }
    auto device = std::make_unique<TEcgAcqDevice>(mask);
    if (gain > 0)
        device->setRange(gain);
    return device;
}

// A null result is a normal outcome, not an error: no known equipment is configured, or the
// protocol is of another type, such as the tilt test. The test then runs without a driver.
std::unique_ptr<TEquipmentDriver> MainWindow::createEquipmentDriver(const TProtocol& protocol)
{
    QSettings settings;
    const auto text = [&settings](const char* key) {
        return settings.value(QLatin1String(key), QString()).toString();
    };
    if (protocol.type() == TProtocol::Ergometer) {
        const QString equipment = text("Config/ErgometerEquipment");
        const QByteArray port = text("Config/ErgometerPort").toLocal8Bit();
        if (equipment == QLatin1String("olmo"))
            return std::make_unique<TOlmoErgometer>(port.constData());
        // One driver serves this equipment both as ergometer and as treadmill; the port comes from
        // the setting of the protocol's own type.
        if (equipment == QLatin1String("kipmachines"))
            return std::make_unique<TKipnetTreadmill>(port.constData());
        return nullptr;
    }
    if (protocol.type() == TProtocol::Treadmill) {
        const QString equipment = text("Config/TreadmillEquipment");
        const QByteArray port = text("Config/TreadmillPort").toLocal8Bit();
        if (equipment == QLatin1String("kipmachines"))
            return std::make_unique<TKipnetTreadmill>(port.constData());
    }
    return nullptr;
}

void MainWindow::showError(const QString& text)
{
    QMessageBox::critical(this, tr("Error"), text);
}

// Removes a study whose monitor could not be opened, so that no empty recording stays in the
// store. It is closed first, then deleted.
void MainWindow::discardStudy(TStudy* study)
{
    // Read beforehand, because the study is not touched again once closeStudy() has been given it.
    const int id = study->m_id;
    studyStorage->closeStudy(study);
    deleteStoredStudy(id);
}

// Reports a failure to the user itself; the result only tells the caller whether it may go on.
bool MainWindow::deleteStoredStudy(int id)
{
    try {
        studyStorage->deleteStudy(id);
        return true;
    } catch (const std::exception& e) {
        showError(TStoreMessages::text(e));
        return false;
    }
}

// Returns true with the monitor on screen and this window disabled. On false the user has been
// told why and the enabled state is unchanged, so a caller that runs with the window disabled must
// enable it again.
bool MainWindow::startEcgStudy(TStudyInfo info)
{
    auto run = std::make_shared<TEcgRun>();
    try {
        // The device comes before the study: if it cannot be created, nothing has been stored yet
        // that would need removing.
        run->exam.setDevice(createAcqDriver(false));
        run->exam.createStudy(*studyStorage, info);
    } catch (const std::exception& e) {
        showError(TStoreMessages::text(e));
        return false;
    }
    // Copied after createStudy(), so a repeat starts from the record as the store completed it.
    run->info = info;

    EcgMonitorWindow* window = nullptr;
    try {
        window = createEcgMonitorWindow(run->exam);
    } catch (const std::exception& e) {
        // From here on the study exists in the store, so a failure has to remove it again as well
        // as report the error.
        discardStudy(run->exam.release());
        showError(QString::fromUtf8(e.what()));
        return false;
    }
    // The end of the examination is noticed by the window's destruction. Without this attribute
    // closing would merely hide it, the finish handler would not run and this window would stay
    // disabled.
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &EcgMonitorWindow::ended, this, [run](bool repeat) { run->repeat = repeat; });
    // The window's engine reads the device until the window is gone; the
    // handler runs from the event loop, not from inside its destruction.
    connect(window, &QObject::destroyed, this,
        [this, run] { QTimer::singleShot(0, this, [this, run] { onEcgStudyFinished(run); }); });
    m_monitor = window;
    window->showFullScreen();
    setEnabled(false);
    return true;
}

// Prepares a stress or tilt test in a fixed order: device, protocol, study, equipment, window. A
// failure before the study exists needs just a message; a later one also has to discard the study.
// For a tilt test the caller's info gets its study type changed.
bool MainWindow::startStressStudy(TStudyInfo& info)
{
    if (!studyStorage->hasFreeSpace()) {
        QMessageBox::warning(this, tr("Warning"),
            tr("There is not enough free space on disk.\nPlease free at least 50 MB to start a "
               "new study."));
        return false;
    }

    auto run = std::make_shared<TStressRun>();
    TExamSetup& exam = run->exam;
    try {
        const bool tiltTest = info.protocolName == "Tilt test";
        if (tiltTest)
            info.studyType = "Tilt test";
        exam.setDevice(createAcqDriver(tiltTest));

        // Checked before the study exists: a protocol deleted in the editor
        // since the list was filled must not leave an empty study behind.
        auto protocol = std::make_unique<TProtocol>();
        if (tiltTest)
            makeTiltTestProtocol(*protocol);
        else if (!studyStorage->getProtocol(info.protocolName.c_str(), *protocol)
            || protocol->stageCount() == 0) {
            showError(tr("Protocol not found"));
            return false;
        }
        exam.setProtocol(std::move(protocol));
        exam.createStudy(*studyStorage, info);
    } catch (const std::exception& e) {
        showError(TStoreMessages::text(e));
        return false;
    }

    // A null window is the one sign of failure for this block, whether the equipment or the window
    // threw or the factory returned nothing.
    QWidget* window = nullptr;
    QString failure;
    try {
        exam.setEquipment(createEquipmentDriver(*exam.protocol()));
        const TStressMonitorFactory& factory = stressMonitorFactory();
        // The window gets plain pointers; the objects stay in the run, which the destroyed handler
        // keeps alive.
        window = factory ? factory(exam.device(), exam.study(), exam.protocol(), exam.equipment())
                         : createStressMonitorWindow(exam);
        if (window == nullptr)
            failure = tr("The stress test monitor is not available in this version.");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (window == nullptr) {
        discardStudy(exam.release());
        showError(failure);
        return false;
    }

    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this,
        [this, run] { QTimer::singleShot(0, this, [this, run] { onStressStudyFinished(run); }); });
    QSettings settings;
    // Remembered only now that the test is under way, so a failed start does not change what
    // fillProtocolCombo() selects next time.
    settings.setValue(
        QStringLiteral("StudyDialog/LastProtocol"), m_ui->cboStageProtocol->currentText());
    TSettingsFile::commit(settings);
    m_monitor = window;
    window->showFullScreen();
    setEnabled(false);
    return true;
}

// Tries to save until it works or the user gives up. The study is closed either way, so the
// pointer must not be used afterwards; the result tells whether the data was saved.
bool MainWindow::saveAndCloseStudy(TStudy* study)
{
    bool saved = false;
    for (;;) {
        try {
            studyStorage->saveStudy(study);
            saved = true;
            break;
        } catch (const std::exception& e) {
            // Another program's lock ends by itself: waiting is all it takes.
            const QString advice = TStoreMessages::isIndexInUse(e)
                ? tr("Wait until the other program has finished, then try again.")
                : tr("Free some disk space or check the data folder, then try again.");
            const auto answer = QMessageBox::critical(this, tr("Error"),
                tr("The study could not be saved: %1").arg(TStoreMessages::text(e)) + '\n' + advice,
                QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
            // Closing the box with Escape counts as Cancel, which ends the loop just the same.
            if (answer != QMessageBox::Retry)
                break;
        }
    }
    studyStorage->closeStudy(study);
    // From the event loop, once the window that held the study is gone.
    QTimer::singleShot(0, qApp, [] { TProcessMemory::giveBack(); });
    return saved;
}

// Exports only if the switch is on and a folder is set; otherwise the study opens for review. An
// exported study is not opened as well.
void MainWindow::exportOrOpen(int id, const char* folderKey)
{
    QSettings settings;
    const bool autoExport
        = settings.value(QStringLiteral("Config/AutoExportStudies"), false).toBool();
    const QString folder = settings.value(QLatin1String(folderKey), QString()).toString();
    if (autoExport && !folder.isEmpty())
        exportStudy(id, folder);
    else
        openStudy(id);
}

void MainWindow::onEcgStudyFinished(const std::shared_ptr<TEcgRun>& run)
{
    TStudy* study = run->exam.release(); // the device goes first
    // The id and the names are read before saveAndCloseStudy(), after which the study is no longer
    // available.
    const int id = study->m_id;
    // A recording about to be repeated is deleted below, so it must not enter the recent list.
    if (!run->repeat) {
        addRecentStudy(id, QString::fromStdString(study->studyDateTime()),
            QString::fromUtf8(study->property("patient/lastName")),
            QString::fromUtf8(study->property("patient/firstName")));
    }
    saveAndCloseStudy(study);

    if (run->repeat) {
        // A recording the store cannot let go of stays, and none starts over it.
        if (!deleteStoredStudy(id)) {
            setEnabled(true);
            return;
        }
        // The same patient and study date-time; the store gives new files.
        TStudyInfo info = run->info;
        info.id = 0;
        info.baseFilename.clear();
        // A successful start wants this window to stay disabled for the new examination, so it is
        // enabled only on failure.
        if (!startEcgStudy(info))
            setEnabled(true);
        return;
    }
    // Enabled before the form is reset, because setFocus() does nothing on a widget that is
    // disabled.
    setEnabled(true);
    resetEcgForm();
    exportOrOpen(id, "Config/ExportEcgStudyFolder");
}

// As for the resting ECG but without a repeat: the study always enters the recent list and is then
// exported or opened.
void MainWindow::onStressStudyFinished(const std::shared_ptr<TStressRun>& run)
{
    TStudy* study = run->exam.release(); // the equipment, the device, the protocol
    const int id = study->m_id;
    addRecentStudy(id, QString::fromStdString(study->studyDateTime()),
        QString::fromUtf8(study->property("patient/lastName")),
        QString::fromUtf8(study->property("patient/firstName")));
    saveAndCloseStudy(study);
    setEnabled(true);
    resetStressForm();
    exportOrOpen(id, "Config/ExportStressStudyFolder");
}

void MainWindow::exportStudy(int id, const QString& folder)
{
    QProgressDialog progress(this);
    progress.setLabelText(tr("Please wait..."));
    progress.setCancelButtonText(QString());
    progress.setRange(0, 1);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The store writes nothing for an id it does not know and says nothing:
    // only the archive on disk proves the export.
    QString baseFilename;
    bool done = false;
    try {
        // The archive is named after the study's base file name, which only the store's list
        // provides. If the id is not listed, the name stays empty and the export counts as failed.
        for (const TStudyInfo& info : studyStorage->listStudies()) {
            if (info.id == id) {
                baseFilename = QString::fromStdString(info.baseFilename);
                break;
            }
        }
        studyStorage->exportStudy(id, folder.toLocal8Bit().constData());
        // With folder "out" and base name "x", the file out/x.vxz must exist.
        done = !baseFilename.isEmpty()
            && QFileInfo::exists(QStringLiteral("%1/%2.vxz").arg(folder, baseFilename));
    } catch (const std::exception&) {
        done = false;
    }

    // Reached after an exception too, since the handler above only records the failure. Each
    // override cursor needs its own restore, or the wait cursor would stay.
    QApplication::restoreOverrideCursor();
    progress.hide();
    if (done) {
        QMessageBox::information(this, tr("Information"),
            tr("Study file was succesfully exported to folder: %1").arg(folder));
    } else {
        QMessageBox::warning(this, tr("Warning"),
            tr("Study file could not be exported to folder: %1\nPlease check shared folder "
               "access with your network administrator.")
                .arg(folder));
    }
}

// Allows one review window per study. Failure takes two forms, an exception with a text or a null
// study without one, and each gets its own message.
void MainWindow::openStudy(int id)
{
    if (studyStorage->isStudyOpen(id)) {
        QMessageBox::information(this, QString(), tr("Study is already open for review"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TStudy* study = nullptr;
    QString failure;
    try {
        study = studyStorage->openStudy(id);
    } catch (const std::exception& e) {
        failure = TStoreMessages::text(e);
    }
    // Restored before any message box, so the user does not answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        QMessageBox::warning(this, QString(), failure);
        return;
    }
    if (study == nullptr) {
        QMessageBox::warning(this, QString(), tr("Study file not found"));
        return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TReviewWindowFactory& factory = reviewWindowFactory();
    QWidget* window = factory ? factory(study) : createReviewWindow(study);
    if (window == nullptr) {
        QApplication::restoreOverrideCursor();
        // The study was opened but nothing has changed it, so it is closed without saving.
        studyStorage->closeStudy(study);
        QMessageBox::warning(this, tr("Warning"),
            tr("The review window for this study is not available in this version."));
        return;
    }
    // Deletion on closing triggers the handler below. If the window were merely hidden, the study
    // would stay open and the check at the top would refuse to open it again.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Runs directly during the window's destruction, not from the event loop as after an
    // examination: here there is no device that must outlive the window, just the study to save
    // and close.
    connect(window, &QObject::destroyed, this, [this, study] { saveAndCloseStudy(study); });
    window->showMaximized();
    QApplication::restoreOverrideCursor();
}
