/*
 * Drives the study browser through its widgets and the boxes it raises, then checks both what its
 * lists show and what the store and the folders hold. The fixture fills the store with storeStudy,
 * builds and shows the dialog with open, and reaches its widgets by object name. Answers to modal
 * boxes are queued before the click that raises them, because the boxes come and go inside that
 * click. Tests that need a store that fails, locks or lives in another root replace m_store and
 * the global studyStorage together, before the dialog is opened. Remembered shared folders are
 * likewise written to the settings first.
 */
#include "OpenStudyDialog.h"

#include "DialogTestFixture.h"
#include "TFailingSettings.h"
#include "TIndexLock.h"
#include "TProgramLanguage.h"
#include "TStudy.h"
#include "TStudyError.h"

#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <map>
#include <set>

namespace {

// Catches what the browser hands to the desktop, instead of a PDF viewer.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // In the order they were opened. The report test clears the list before each case, so that the
    // count belongs to that case alone.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls its handler by method name, so this has to stay a slot of a Q_OBJECT
    // class and keep the name given to setUrlHandler.
    void open(const QUrl& url) { urls.append(url); }
};

// A stored (uncompressed) zip archive with a global comment, enough to hand
// the store an archive whose summary says what the test wants.
QByteArray zipArchive(const std::map<QByteArray, QByteArray>& members, const QByteArray& comment)
{
    // The bitwise CRC-32 that zip readers check: start with all ones, shift to the right,
    // complement at the end. Empty data gives 0.
    auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xffffffffu;
        for (char byte : data) {
            // Without the cast a byte above 127 would be sign-extended where char is signed, and
            // would disturb the upper bits of the sum.
            crc ^= quint8(byte);
            // The subtraction gives all ones when the low bit is set and zero when it is not, so
            // the polynomial is mixed in without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Both parts are built in one pass. The directory is kept apart because it has to follow the
    // last member.
    QByteArray out;
    QByteArray central;
    // Zip numbers are little-endian, so the low byte goes out first.
    auto put16 = [](QByteArray& to, quint16 v) { to.append(char(v & 0xff)).append(char(v >> 8)); };
    // Low half first: 0x04034b50 is written as the bytes 50 4b 03 04, the mark that opens a local
    // header.
    auto put32 = [&put16](QByteArray& to, quint32 v) {
        put16(to, quint16(v & 0xffff));
        put16(to, quint16(v >> 16));
    };
    // The map hands the members out sorted by name, so their order in the archive is not the order
    // in which a test lists them.
    for (const auto& [name, data] : members) {
        // Taken before the header is written, since the directory entry must point at the start of
        // this member's local header. It is 0 for the first member.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        put32(out, 0x04034b50u);
        // Version 2.0, no flags, method 0 for stored data, time 0, and the date 0x21: day 1 plus
        // month 1 shifted by five bits, in year 0, which zip counts from 1980.
        for (quint16 v : { 20, 0, 0, 0, 0x21 })
            put16(out, v);
        put32(out, crc);
        // Compressed and plain size are the same number, as the data is stored as it is.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(name.size()));
        // No extra field, so the data starts right after the name.
        put16(out, 0);
        out.append(name).append(data);

        put32(central, 0x02014b50u);
        // The directory entry has one more version field in front, then repeats the values of the
        // local header. The two must agree.
        for (quint16 v : { 20, 20, 0, 0, 0, 0x21 })
            put16(central, v);
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, quint32(data.size()));
        put16(central, quint16(name.size()));
        // Lengths of the extra field and the member comment, disk number and internal attributes.
        // The 32-bit zero after them is the external attributes.
        for (quint16 v : { 0, 0, 0, 0 })
            put16(central, v);
        put32(central, 0);
        put32(central, offset);
        central.append(name);
    }
    // Read before the directory is appended, because the end record needs the place where it
    // starts.
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50u);
    // Two disk numbers, then the member count twice: on this disk and in all. The casts give the
    // braced list one type, without which the loop would not compile.
    for (quint16 v : { quint16(0), quint16(0), quint16(members.size()), quint16(members.size()) })
        put16(out, v);
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    // The comment's length closes the end record, and the comment must be the last bytes of the
    // archive, as readers look for this record from the end. The field takes at most 65535.
    put16(out, quint16(comment.size()));
    out.append(comment);
    return out;
}

// Every file under a folder with its content, by path relative to it.
std::map<QString, QByteArray> filesUnder(const QString& folder)
{
    std::map<QString, QByteArray> files;
    // Hidden files count too, so a comparison also notices a file that a plain listing would not
    // show.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened gets no entry, so a comparison by name takes it for absent.
        if (file.open(QIODevice::ReadOnly))
            files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

// Adds the dialog's life and the helpers around it to what the base fixture gives: the store, the
// test's folder and the queue of answers to modal boxes. The dialog belongs to m_dialog, which
// TearDown destroys before the base fixture cleans up.
class OpenStudyDialogTest : public DialogTest
{
protected:
    void TearDown() override
    {
        // The filter's clear button fades in and out; an animation cut short
        // by the window's end is never freed. It deletes itself once the
        // button has the opacity that goes with the field's text.
        if (m_dialog) {
            // An expectation and not an assertion: a button that never settles within the ten
            // seconds fails the test, but the dialog is still destroyed below and the base fixture
            // still cleans up.
            EXPECT_TRUE(QTest::qWaitFor(
                [this] {
                    for (QLineEdit* edit : m_dialog->findChildren<QLineEdit*>()) {
                        const qreal end = edit->text().isEmpty() ? 0.0 : 1.0;
                        for (QToolButton* button : edit->findChildren<QToolButton*>()) {
                            // A tool button without an opacity property gives an invalid value and
                            // is not waited for.
                            const QVariant opacity = button->property("opacity");
                            if (opacity.isValid() && opacity.toReal() != end)
                                return false;
                        }
                    }
                    return true;
                },
                10000));
        }
        m_dialog.reset();
        DialogTest::TearDown();
    }

    // What a test needs to find a study again: its id in the store, and the base name from which
    // the report (base + ".pdf") and the archive (base + ".vxz") are named.
    struct Stored
    {
        int id;
        QString base;
    };

    // Leaves a saved and closed study behind. The date is text as yyyyMMddHHmmss, and the list
    // shows the newest first, so a test that relies on the order of rows has to pass different
    // dates. The id and base name returned are those the store calls have put into info.
    Stored storeStudy(const char* last, const char* first, const char* type = "ECG",
        const char* dateTime = "20261201100000", const char* status = "")
    {
        TStudyInfo info;
        info.lastName = last;
        info.firstName = first;
        info.studyType = type;
        info.studyDateTime = dateTime;
        info.sampleFormat = "short";
        info.samplingRate = 500;
        info.channelCount = 2;
        info.channelNames = "I,II";
        info.resolution = 16;
        info.gain = 300;
        TStudy* study = m_store->createStudy(info);
        // The status goes in with a second write, once the study exists. The value "report" is
        // what makes a row say "Yes" in column 4 and enables the report button.
        info.status = status;
        m_store->setStudyInfo(study, info);
        m_store->saveStudy(study);
        // Left open, the study would be refused by a deletion or an import, which only some tests
        // want.
        m_store->closeStudy(study);
        return { info.id, QString::fromStdString(info.baseFilename) };
    }

    OpenStudyDialog* open()
    {
        // When a dialog is already there, the new one is built before the old one is destroyed.
        // Tests that need the old one gone first, for instance to replace the store, reset
        // m_dialog themselves.
        m_dialog = std::make_unique<OpenStudyDialog>(nullptr);
        m_dialog->show();
        // Twice, so that what the first round posts is handled as well before a test looks at the
        // widgets.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return m_dialog.get();
    }

    // The names must match the object names in the dialog, and open has to come first.
    template <typename T> T* field(const char* name) { return child<T>(m_dialog.get(), name); }
    QTreeWidget* local() { return field<QTreeWidget>("treeStudies"); }
    QTreeWidget* shared() { return field<QTreeWidget>("treeSharedStudies"); }
    QPushButton* okButton()
    {
        return field<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok);
    }

    // Names from column 1, as "Last, First", without the rows the find has hidden. They are sorted
    // here, so a comparison tells which rows are shown but nothing about their order.
    static QStringList visibleNames(QTreeWidget* tree)
    {
        QStringList names;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (!tree->topLevelItem(i)->isHidden())
                names.append(tree->topLevelItem(i)->text(1));
        }
        names.sort();
        return names;
    }

    // Finds a row whether it is hidden or not. A missing one is recorded as a failure and comes
    // back as null, so a caller that uses the item has to check it.
    static QTreeWidgetItem* row(QTreeWidget* tree, const QString& patient)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(1) == patient)
                return tree->topLevelItem(i);
        }
        ADD_FAILURE() << "no row " << patient.toStdString();
        return nullptr;
    }

    static void selectRows(QTreeWidget* tree, const QStringList& patients)
    {
        // Replaces the selection and leaves the current row alone, unlike setCurrentItem, which
        // the report test uses.
        tree->clearSelection();
        for (const QString& patient : patients) {
            if (QTreeWidgetItem* item = row(tree, patient))
                item->setSelected(true);
        }
    }

    // Answers the next message box with button and keeps its text.
    void answerNext(QMessageBox::StandardButton button, QStringList* texts)
    {
        // Several calls in a row answer several boxes in that order. The list is written when the
        // box appears, so it has to live until the click under test has returned. Null means the
        // text is not wanted.
        whenModal<QMessageBox>([button, texts](QMessageBox* box) {
            if (texts)
                texts->append(box->text());
            // A box has no button object for an answer it does not offer, so the answer queued
            // must be one that this box has.
            box->button(button)->click();
        });
    }

    // Remembers one shared folder as the current one, for the next dialog.
    void rememberSharedFolder(const QString& folder)
    {
        // The dialog takes these values over when it opens, so this has to run before open.
        QSettings settings;
        settings.setValue("OpenStudyDialog/SharedFolderList", QStringList { folder });
        settings.setValue("OpenStudyDialog/DefaultSharedFolder", folder);
    }

    // A toggle: called again it hides the pane, and showing the pane once more reads the shared
    // folder anew.
    void showSharedPane() { field<QPushButton>("btnShare")->click(); }

    // Reset early by tests that replace the store or look at what closing the dialog has written.
    std::unique_ptr<OpenStudyDialog> m_dialog;
};

} // namespace

// Each word of the find must occur somewhere in the patient's name, whatever its case or place.
// Blanks alone find everything.
TEST_F(OpenStudyDialogTest, FindsByEveryWordInAnyOrderAndCase)
{
    storeStudy("Garcia Lopez", "Maria", "ECG", "20261201100000");
    storeStudy("Lopez", "Ana", "ECG", "20261202100000");
    storeStudy("Martinez", "Mariano", "ECG", "20261203100000");
    storeStudy("Lopez", "Stress", "Stress test", "20261204100000");
    open();

    // The stress study is never listed; the newest comes first.
    ASSERT_EQ(local()->topLevelItemCount(), 3);
    EXPECT_EQ(local()->topLevelItem(0)->text(1), "Martinez, Mariano");
    // Nothing is chosen in a fresh dialog, so there is nothing to accept.
    EXPECT_FALSE(okButton()->isEnabled());

    struct Case
    {
        const char* filter;
        QStringList visible;
        bool okEnabled;
    };
    // "MAR" is in both Maria and Martinez, and two matches choose nothing. "maria LOP" needs both
    // words in one name, which only Garcia Lopez, Maria has.
    const Case cases[] = {
        { "", { "Garcia Lopez, Maria", "Lopez, Ana", "Martinez, Mariano" }, false },
        { "   ", { "Garcia Lopez, Maria", "Lopez, Ana", "Martinez, Mariano" }, false },
        { "MAR", { "Garcia Lopez, Maria", "Martinez, Mariano" }, false },
        { "maria LOP", { "Garcia Lopez, Maria" }, true }, // one match becomes current
        { "ari  tinez", { "Martinez, Mariano" }, true }, // inside words, blanks repeated
        { "lopez zzz", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        field<QLineEdit>("txtFilter")->setText(c.filter);
        EXPECT_EQ(visibleNames(local()), c.visible);
        if (c.visible.size() == 1) {
            // An assertion, because the next line uses the item. A failure here ends the whole
            // test and not just this case.
            ASSERT_NE(local()->currentItem(), nullptr);
            EXPECT_EQ(local()->currentItem()->text(1), c.visible.first());
        }
        // The case before this one left a current row. It has to be given up when the find hides
        // it, or OK would accept a study that is not shown.
        if (c.visible.isEmpty()) {
            EXPECT_EQ(local()->currentItem(), nullptr);
        }
        EXPECT_EQ(okButton()->isEnabled(), c.okEnabled);
    }

    // The only match becomes current, so OK works without a click on the row. It is also the
    // newest study, hence row 0 in the comparison below.
    field<QLineEdit>("txtFilter")->setText("mariano");
    okButton()->click();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    ASSERT_GT(local()->topLevelItemCount(), 0);
    // Column 0 holds the id as display data, and that is what the dialog gives back.
    EXPECT_EQ(
        m_dialog->selectedStudyId, local()->topLevelItem(0)->data(0, Qt::DisplayRole).toInt());
}

// A find typed while the shared pane is open filters the archives too, and
// the pane opened over a typed find shows only what it finds.
TEST_F(OpenStudyDialogTest, FindFiltersTheSharedArchivesToo)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    // All three share a first name and are stored locally as well as exported, so the same find
    // can be compared in both lists.
    for (const char* last : { "Rivera", "Lopez", "Riviera" })
        m_store->exportStudy(storeStudy(last, "Luz").id, folder.toLocal8Bit());
    open();
    showSharedPane();
    ASSERT_EQ(visibleNames(shared()).size(), 3);

    field<QLineEdit>("txtFilter")->setText("riv");
    EXPECT_EQ(visibleNames(shared()), (QStringList { "Rivera, Luz", "Riviera, Luz" }));
    // Both lists hold the same three studies, so one find has to leave the same rows in each.
    EXPECT_EQ(visibleNames(local()), visibleNames(shared()));
    field<QLineEdit>("txtFilter")->setText("LOPEZ luz");
    EXPECT_EQ(visibleNames(shared()), QStringList { "Lopez, Luz" });

    showSharedPane(); // hidden while the find changes
    // Only Riviera contains "viera"; Rivera does not.
    field<QLineEdit>("txtFilter")->setText("viera");
    showSharedPane();
    EXPECT_EQ(visibleNames(shared()), QStringList { "Riviera, Luz" });
    // An emptied find brings back all rows, including those hidden before the pane was last shown.
    field<QLineEdit>("txtFilter")->clear();
    EXPECT_EQ(visibleNames(shared()).size(), 3);
}

// The rows sort by any column the user clicks, dates in time order across
// years, and the find and the batches follow the rows wherever they stand.
TEST_F(OpenStudyDialogTest, RowsSortByAnyColumnAndTheFindFollows)
{
    // Chosen so that the three orders differ: newest first gives Mu, Alpha, Zeta; by name Alpha,
    // Mu, Zeta; oldest first Zeta, Alpha, Mu.
    const Stored old = storeStudy("Zeta", "Old", "ECG", "20191231235959");
    const Stored mid = storeStudy("Alpha", "Mid", "ECG", "20260101000000");
    const Stored recent = storeStudy("Mu", "New", "ECG", "20261201100000", "report");
    open();
    // Unlike visibleNames, this keeps the order of the tree and includes hidden rows.
    auto order = [this] {
        QStringList names;
        for (int i = 0; i < local()->topLevelItemCount(); ++i)
            names.append(local()->topLevelItem(i)->text(1));
        return names;
    };
    EXPECT_EQ(order(), (QStringList { "Mu, New", "Alpha, Mid", "Zeta, Old" }));
    QTreeWidgetItem* first = local()->topLevelItem(0);
    EXPECT_EQ(first->data(0, Qt::DisplayRole).toInt(), recent.id);
    EXPECT_EQ(first->text(2), "ECG");
    // The cell must hold a date, read as UTC, and not just text, so that a sort follows time.
    EXPECT_EQ(first->data(3, Qt::DisplayRole).toDateTime(),
        QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(first->text(4), "Yes");
    EXPECT_EQ(first->text(5), recent.base);
    EXPECT_EQ(local()->topLevelItem(1)->text(4), "");

    local()->header()->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(order(), (QStringList { "Alpha, Mid", "Mu, New", "Zeta, Old" }));
    // "a" is in "Alpha, Mid" and "Zeta, Old" but not in "Mu, New".
    field<QLineEdit>("txtFilter")->setText("a");
    EXPECT_EQ(visibleNames(local()), (QStringList { "Alpha, Mid", "Zeta, Old" }));
    // Sorted again while the find is on: all three rows move, and the same two must stay visible,
    // since being hidden belongs to the row and not to its position.
    local()->header()->setSortIndicator(3, Qt::AscendingOrder);
    EXPECT_EQ(order(), (QStringList { "Zeta, Old", "Alpha, Mid", "Mu, New" }));
    EXPECT_EQ(visibleNames(local()), (QStringList { "Alpha, Mid", "Zeta, Old" }));

    // A selection the find partly hides: only the rows shown are deleted.
    field<QLineEdit>("txtFilter")->clear();
    // All three rows are selected before the find hides Mu, so the deletion must leave out a row
    // that was selected but is no longer shown.
    local()->selectAll();
    field<QLineEdit>("txtFilter")->setText("a");
    answerNext(QMessageBox::Yes, nullptr);
    field<QPushButton>("btnDelete")->click();
    field<QLineEdit>("txtFilter")->clear();
    EXPECT_EQ(order(), QStringList { "Mu, New" });
    // The store is asked as well, since a row missing from the list does not prove that its study
    // is gone.
    std::set<int> ids;
    for (const TStudyInfo& info : m_store->listStudies())
        ids.insert(info.id);
    EXPECT_EQ(ids, std::set<int> { recent.id });
    (void)old;
    (void)mid;
}

// No leaves everything as it was. Yes deletes the two closed studies, signals each by its id, and
// names the open one in a second box.
TEST_F(OpenStudyDialogTest, DeletesAfterYesAndKeepsAnOpenStudy)
{
    const Stored a = storeStudy("Alpha", "A");
    const Stored b = storeStudy("Beta", "B");
    const Stored c = storeStudy("Gamma", "C");
    // Held open across the whole batch and closed at the end, so that the store, and not just the
    // list, can be asked whether it is still open.
    TStudy* review = m_store->openStudy(c.id);
    ASSERT_NE(review, nullptr);
    open();
    QSignalSpy deleted(m_dialog.get(), &OpenStudyDialog::deletedStudy);
    const QStringList all { "Alpha, A", "Beta, B", "Gamma, C" };

    selectRows(local(), all);
    EXPECT_TRUE(field<QPushButton>("btnDelete")->isEnabled());
    QStringList texts;
    answerNext(QMessageBox::No, &texts);
    field<QPushButton>("btnDelete")->click();
    EXPECT_EQ(texts, QStringList { "Delete selected studies from local folder?" });
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(visibleNames(local()), all);

    // Selected again, so that this half does not depend on what a declined deletion does to the
    // selection.
    selectRows(local(), all);
    answerNext(QMessageBox::Yes, nullptr);
    answerNext(QMessageBox::Ok, &texts); // the open study is named, not deleted
    field<QPushButton>("btnDelete")->click();
    ASSERT_EQ(deleted.count(), 2);
    // Compared as a set: which of the two went first does not matter here.
    EXPECT_EQ((std::set<int> { deleted.at(0).at(0).toInt(), deleted.at(1).at(0).toInt() }),
        (std::set<int> { a.id, b.id }));
    // The Yes above was queued without a list, so the texts are the first question and the box
    // about the open study.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.at(1).contains("Gamma, C")) << texts.at(1).toStdString();
    EXPECT_EQ(visibleNames(local()), QStringList { "Gamma, C" });
    EXPECT_TRUE(m_store->isStudyOpen(c.id));
    m_store->closeStudy(review);
}

// The studies go with their reports in one batch; an open one stays with
// its own, and a report that would not go is named once, after the batch.
TEST_F(OpenStudyDialogTest, DeletingStudiesDeletesTheirReportsAndNamesOneThatStays)
{
    const Stored a = storeStudy("Alpha", "A", "ECG", "20261201100000", "report");
    const Stored b = storeStudy("Beta", "B", "ECG", "20261202100000", "report");
    const Stored c = storeStudy("Gamma", "C", "ECG", "20261203100000", "report");
    const QString reports = root() + "/reports";
    ASSERT_TRUE(QDir().mkpath(reports));
    // Reports lie in the folder "reports" of the data root, under the study's base name.
    auto pdf = [&](const Stored& s) { return reports + "/" + s.base + ".pdf"; };
    // Beta gets no file, because a folder takes its report's place below.
    for (const Stored& s : { a, c }) {
        QFile file(pdf(s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }
    // Something does exist under the report's name, which is different from a report that was
    // never there.
    ASSERT_TRUE(QDir().mkpath(pdf(b) + "/held")); // nothing removes it as a file
    // A copy of the same name outside the data root: deleting a study must reach only the store's
    // own reports folder.
    const QString share = m_dir.filePath("share");
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(QFile::copy(pdf(a), share + "/" + a.base + ".pdf"));
    TStudy* review = m_store->openStudy(c.id);
    ASSERT_NE(review, nullptr);
    open();

    selectRows(local(), { "Alpha, A", "Beta, B", "Gamma, C" });
    QStringList texts;
    // Three boxes in a fixed order: the question, the studies left because they are open, the
    // reports left on disk.
    answerNext(QMessageBox::Yes, &texts);
    answerNext(QMessageBox::Ok, &texts);
    answerNext(QMessageBox::Ok, &texts);
    field<QPushButton>("btnDelete")->click();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(1), "These studies are open for review and were not deleted:\nGamma, C");
    EXPECT_EQ(texts.at(2),
        "These report files could not be deleted:\n" + QDir::toNativeSeparators(pdf(b)));
    EXPECT_FALSE(QFileInfo::exists(pdf(a)));
    EXPECT_TRUE(QFileInfo::exists(share + "/" + a.base + ".pdf")) << "the share's copy stays";
    EXPECT_TRUE(QFileInfo::exists(pdf(c)));
    // Beta's study is gone although its report stayed. The failed report does not keep the study.
    EXPECT_EQ(visibleNames(local()), QStringList { "Gamma, C" });
    m_store->closeStudy(review);
}

// A store whose index another program holds refuses to delete a row.
class TRefusingDeleteStorage : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;
    // Set after the studies are stored, as their ids are not known before.
    int m_refused = 0;

    std::string deleteStudy(int id) override
    {
        // Thrown before the base class is called, so nothing of the refused study has been
        // touched.
        if (id == m_refused)
            throw TStudyError("The study index is in use by another program");
        return TLocalStudyStorage::deleteStudy(id);
    }
};

// A refused deletion ends the batch with a warning, not the program; what
// went before it is gone, and the list says what is left.
TEST_F(OpenStudyDialogTest, ARefusedDeletionIsReportedAndTheRestListed)
{
    // The global pointer is cleared, then the old store destroyed, then the new one built. This
    // way the pointer never names a deleted store, and two stores are never open on the same root.
    studyStorage = nullptr;
    m_store.reset();
    // The plain pointer gives access to the members of the subclass; m_store owns the object.
    auto* store = new TRefusingDeleteStorage(root());
    m_store.reset(store);
    studyStorage = store;
    // Listed newest first: Beta goes, then Alpha is refused.
    const Stored a = storeStudy("Alpha", "A", "ECG", "20261201100000");
    storeStudy("Beta", "B", "ECG", "20261202100000");
    store->m_refused = a.id;
    open();

    selectRows(local(), { "Alpha, A", "Beta, B" });
    QStringList texts;
    answerNext(QMessageBox::Yes, &texts);
    answerNext(QMessageBox::Ok, &texts);
    field<QPushButton>("btnDelete")->click();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(1), "The study index is in use by another program");
    // Beta went before the refusal, so its row must be gone although the batch ended early.
    EXPECT_EQ(visibleNames(local()), QStringList { "Alpha, A" });
}

// A study chosen before the first shared folder exists can go out to it as
// soon as the folder is there, without choosing the row again.
TEST_F(OpenStudyDialogTest, TheFirstSharedFolderEnablesTheTransferOfTheSelection)
{
    const QString first = m_dir.filePath("first");
    const QString second = m_dir.filePath("second");
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    const Stored a = storeStudy("Alpha", "A");
    // Gives the first folder one archive, so there is a shared row to select later on.
    m_store->exportStudy(a.id, first.toLocal8Bit());
    storeStudy("Beta", "B");
    open();
    showSharedPane();
    QPushButton* exportButton = field<QPushButton>("btnShareExport");
    QPushButton* importButton = field<QPushButton>("btnShareImport");
    // Selected while there is no folder, and not touched again until the first one has been
    // chosen.
    selectRows(local(), { "Beta, B" });
    EXPECT_FALSE(exportButton->isEnabled()) << "no folder yet";

    auto choose = [this](const QString& folder) {
        // Queued before the click, because the file dialog runs inside it.
        whenModal<QFileDialog>([folder](QFileDialog* dialog) {
            dialog->setDirectory(folder);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own is protected
        });
        field<QPushButton>("btnShareFolder")->click();
    };
    choose(first);
    ASSERT_EQ(field<QComboBox>("cboShareFolders")->currentText(), first);
    EXPECT_EQ(visibleNames(shared()), QStringList { "Alpha, A" });
    // Beta is still selected from before the folder existed, and the button has to follow without
    // a new selection.
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_FALSE(importButton->isEnabled());

    // Another folder empties the shared list, and with it the shared selection.
    choose(second);
    // Adding the second folder has to leave the first one current, or Alpha's row would not be
    // found here. The change of index below is what moves to the second.
    selectRows(shared(), { "Alpha, A" });
    // Only one list holds a selection at a time, so a shared row turns the direction round: import
    // on, export off.
    EXPECT_TRUE(importButton->isEnabled());
    EXPECT_FALSE(exportButton->isEnabled());
    field<QComboBox>("cboShareFolders")->setCurrentIndex(1);
    EXPECT_TRUE(shared()->selectedItems().isEmpty());
    EXPECT_FALSE(importButton->isEnabled());
    EXPECT_FALSE(exportButton->isEnabled());
}

// Exports from one data root, imports into an empty one, and compares the study's files byte for
// byte.
TEST_F(OpenStudyDialogTest, RoundTripsAStudyBetweenTwoDataRootsThroughASharedFolder)
{
    const QString folder = m_dir.filePath("shared #1");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    const Stored a = storeStudy("Rivera", "Luz", "ECG", "20261205093000");
    storeStudy("Stress", "Only", "Stress test");
    // Taken before the export. Paths are relative to the root, so the same names can be looked up
    // in the second root at the end.
    const std::map<QString, QByteArray> before = filesUnder(root());

    open();
    showSharedPane();
    EXPECT_FALSE(shared()->isHidden());
    selectRows(local(), { "Rivera, Luz" });
    field<QPushButton>("btnShareExport")->click();
    ASSERT_EQ(visibleNames(shared()), QStringList { "Rivera, Luz" });
    EXPECT_TRUE(QFile::exists(folder + "/" + a.base + ".vxz"));
    TStudyInfo summary;
    EXPECT_TRUE(m_store->readExchangeInfo((folder + "/" + a.base + ".vxz").toLocal8Bit(), summary));
    EXPECT_EQ(summary.lastName, "Rivera");

    // A shared archive of a stress study is left out of the shared list too.
    const auto stressId = [this] {
        for (const TStudyInfo& info : m_store->listStudies()) {
            if (info.studyType == "Stress test")
                return info.id;
        }
        return 0;
    }();
    // Exported through the store, because a stress study has no row in the browser that could be
    // selected.
    m_store->exportStudy(stressId, folder.toLocal8Bit());
    field<QComboBox>("cboShareFolders")->addItem(folder); // a second copy, then back to the first
    // A combo box signals only when its index changes, so it takes a second entry for the folder
    // to have it read again.
    field<QComboBox>("cboShareFolders")->setCurrentIndex(1);
    EXPECT_EQ(visibleNames(shared()), QStringList { "Rivera, Luz" });
    // The dialog goes first, while the store it was opened on still exists.
    m_dialog.reset();

    // The second installation.
    studyStorage = nullptr;
    m_store.reset();
    const QString otherRoot = m_dir.filePath("Other");
    m_store = std::make_unique<TManyFactorsStorage>(otherRoot, 0);
    studyStorage = m_store.get();
    open();
    // The second root starts empty, so the row seen after the import can only come from the
    // archive.
    EXPECT_EQ(local()->topLevelItemCount(), 0);
    showSharedPane();
    selectRows(shared(), { "Rivera, Luz" });
    EXPECT_TRUE(field<QPushButton>("btnShareImport")->isEnabled());
    field<QPushButton>("btnShareImport")->click();
    ASSERT_EQ(visibleNames(local()), QStringList { "Rivera, Luz" });
    // The study keeps its id on the way; the import does not give it a new one.
    EXPECT_EQ(local()->topLevelItem(0)->data(0, Qt::DisplayRole).toInt(), a.id);

    TStudy* study = m_store->openStudy(a.id);
    ASSERT_NE(study, nullptr);
    const TStudyInfo info = m_store->getStudyInfo(study);
    EXPECT_EQ(info.lastName, "Rivera");
    EXPECT_EQ(info.studyDateTime, "20261205093000");
    m_store->closeStudy(study);
    const std::map<QString, QByteArray> after = filesUnder(otherRoot);
    int compared = 0;
    for (const auto& [name, content] : before) {
        // Files that do not carry Rivera's base name, such as those of the stress study, are not
        // part of the exchange.
        if (!name.contains(a.base))
            continue;
        ++compared;
        ASSERT_EQ(after.count(name), 1u) << name.toStdString();
        EXPECT_EQ(after.at(name), content) << name.toStdString();
    }
    // Without this count the test would also pass if no name had matched and nothing had been
    // compared.
    EXPECT_EQ(compared, 3); // document, samples, beats
}

// Three outcomes for a study that is already there: No keeps the local version, Yes takes the
// archive's, and an open study is refused without a question.
TEST_F(OpenStudyDialogTest, ImportOverALocalStudyAsksAndAnOpenOneIsRefused)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    const Stored a = storeStudy("Rivera", "Luz");
    m_store->exportStudy(a.id, folder.toLocal8Bit());

    // A local edit after the export.
    auto rename = [this, &a](const char* last) {
        // Changes only the last name, so the list shows which version has survived: "Edited" is
        // the local one and "Rivera" the archive's.
        TStudy* study = m_store->openStudy(a.id);
        TStudyInfo info = m_store->getStudyInfo(study);
        info.lastName = last;
        m_store->setStudyInfo(study, info);
        m_store->saveStudy(study);
        m_store->closeStudy(study);
    };
    rename("Edited");
    open();
    showSharedPane();

    struct Case
    {
        QMessageBox::StandardButton answer;
        QString localName;
    };
    for (const Case& c :
        { Case { QMessageBox::No, "Edited, Luz" }, Case { QMessageBox::Yes, "Rivera, Luz" } }) {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
        // Puts the local version back for each answer. It goes through the store and not the
        // dialog, so the list is out of date until the pane is toggled.
        rename("Edited");
        field<QPushButton>("btnShare")->click(); // hide and show: reload both lists
        field<QPushButton>("btnShare")->click();
        selectRows(shared(), { "Rivera, Luz" });
        QStringList texts;
        answerNext(c.answer, &texts);
        field<QPushButton>("btnShareImport")->click();
        // The question is the only box; an import that succeeds says nothing more.
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.at(0).contains("Rivera, Luz"));
        EXPECT_EQ(visibleNames(local()), QStringList { c.localName });
    }

    // Open for review: no question, the store's refusal is shown.
    TStudy* review = m_store->openStudy(a.id);
    selectRows(shared(), { "Rivera, Luz" });
    QStringList texts;
    answerNext(QMessageBox::Ok, &texts);
    field<QPushButton>("btnShareImport")->click();
    EXPECT_EQ(texts, QStringList { "Cannot import a study that is open" });
    m_store->closeStudy(review);
}

// The batch runs down the list, newest first: First is written, Second fails, and Third must not
// be tried.
TEST_F(OpenStudyDialogTest, ExportStopsAtTheFirstFailure)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    storeStudy("First", "A", "ECG", "20261203000000");
    storeStudy("Second", "B", "ECG", "20261202000000");
    storeStudy("Third", "C", "ECG", "20261201000000");
    open();
    showSharedPane();
    // Column 5 is the base name, from which the archive is named.
    auto base = [this](int i) { return local()->topLevelItem(i)->text(5); };
    ASSERT_EQ(local()->topLevelItem(1)->text(1), "Second, B");
    // A folder where the second archive goes: the archive cannot be created.
    ASSERT_TRUE(QDir(folder).mkdir(base(1) + ".vxz"));

    selectRows(local(), { "First, A", "Second, B", "Third, C" });
    QStringList texts;
    answerNext(QMessageBox::Ok, &texts);
    field<QPushButton>("btnShareExport")->click();
    ASSERT_EQ(texts.size(), 1);
    // Only that there is a text is checked, not its wording.
    EXPECT_FALSE(texts.at(0).isEmpty());
    EXPECT_TRUE(QFile::exists(folder + "/" + base(0) + ".vxz"));
    EXPECT_FALSE(QFile::exists(folder + "/" + base(2) + ".vxz"));
    // The shared list is read again even after a failure, so First shows up. The folder that
    // blocks the second archive is not taken for a study.
    EXPECT_EQ(visibleNames(shared()), QStringList { "First, A" });
}

// The box names the archive that could not be deleted, and its row goes as well, because the list
// afterwards shows what the folder holds.
TEST_F(OpenStudyDialogTest, DeletesFromTheSharedFolderAndReportsWhatStays)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    const Stored a = storeStudy("Alpha", "A");
    const Stored b = storeStudy("Beta", "B");
    m_store->exportStudy(a.id, folder.toLocal8Bit());
    m_store->exportStudy(b.id, folder.toLocal8Bit());
    open();
    showSharedPane();
    ASSERT_EQ(visibleNames(shared()), (QStringList { "Alpha, A", "Beta, B" }));
    QFile(folder + "/" + b.base + ".vxz").remove(); // gone behind the browser's back

    selectRows(shared(), { "Alpha, A", "Beta, B" });
    // One delete button serves both lists, so a selection in one has to clear the other. The
    // question below then names the right folder.
    EXPECT_TRUE(local()->selectedItems().isEmpty());
    QStringList texts;
    answerNext(QMessageBox::Yes, &texts);
    answerNext(QMessageBox::Ok, &texts);
    field<QPushButton>("btnDelete")->click();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(0), "Delete selected studies from shared folder?");
    EXPECT_TRUE(texts.at(1).contains(b.base + ".vxz"));
    EXPECT_TRUE(visibleNames(shared()).isEmpty());
    // Deleting archives leaves the local studies alone.
    EXPECT_EQ(local()->topLevelItemCount(), 2);
}

// Three rows: no report, a report that is marked but has no file, and one that is there. Then the
// same good report with no program to show it.
TEST_F(OpenStudyDialogTest, ShowsTheReportOfARowThatHasOne)
{
    // A data root whose name would break a hand-built file URL.
    studyStorage = nullptr;
    m_store.reset();
    // In a URL "#" would begin a fragment, "?" a query, and "%41" would be read as "A". The path
    // comes back whole only if the URL was made from a local path.
    const QString dataRoot = m_dir.filePath("datos ñ #2 %41?x");
    m_store = std::make_unique<TManyFactorsStorage>(dataRoot, 0);
    studyStorage = m_store.get();
    const Stored with = storeStudy("With", "Report", "ECG", "20261201000000", "report");
    // Marked as having a report, but no file is ever written for it.
    const Stored missing = storeStudy("Missing", "Report", "ECG", "20261202000000", "report");
    storeStudy("Without", "Report", "ECG", "20261203000000");
    ASSERT_TRUE(QDir().mkpath(dataRoot + "/reports"));
    const QString pdf = dataRoot + "/reports/" + with.base + ".pdf";
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    (void)missing;

    TUrlCatcher catcher;
    // The handler counts for the whole process, so it is taken out again at the end for the tests
    // that follow.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    open();

    struct Case
    {
        const char* patient;
        bool enabled;
        QStringList messages;
        int urls;
    };
    const Case cases[] = {
        { "Without, Report", false, {}, 0 },
        { "Missing, Report", true, { "Report file not found" }, 0 },
        { "With, Report", true, {}, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patient);
        // Makes the row current as well as selected, since the report belongs to one row.
        local()->setCurrentItem(row(local(), c.patient));
        EXPECT_EQ(field<QPushButton>("btnReport")->isEnabled(), c.enabled);
        QStringList texts;
        // Queued only where a box is due. An unused answer would stay behind and catch a box of a
        // later case.
        if (!c.messages.isEmpty())
            answerNext(QMessageBox::Ok, &texts);
        catcher.urls.clear();
        // Emits the signal directly. click() does nothing on a disabled button, so this also shows
        // that the slot itself does nothing for a row without a report.
        QMetaObject::invokeMethod(field<QPushButton>("btnReport"), "clicked");
        EXPECT_EQ(texts, c.messages);
        ASSERT_EQ(catcher.urls.size(), c.urls);
        if (c.urls) {
            EXPECT_EQ(catcher.urls.at(0).toLocalFile(), pdf);
        }
    }

    // No program to show it: the browser says where the report is.
    QObject nowhere;
    // The object has no slot of this name, so the call fails and the desktop service reports that
    // nothing was opened.
    QDesktopServices::setUrlHandler("file", &nowhere, "noSuchViewer");
    local()->setCurrentItem(row(local(), "With, Report"));
    QStringList texts;
    answerNext(QMessageBox::Ok, &texts);
    QMetaObject::invokeMethod(field<QPushButton>("btnReport"), "clicked");
    EXPECT_EQ(texts,
        QStringList { "The report is at " + QDir::toNativeSeparators(pdf)
            + ", but no program was found to show it." });
    QDesktopServices::unsetUrlHandler("file");
}

// The base name "../x" leads out of the folder it is joined to. The archive is still listed, and
// the refusal comes when it is imported.
TEST_F(OpenStudyDialogTest, AnArchiveWithAnUnsafeBaseNameWritesNothing)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    const QByteArray info = R"({"baseFilename":"../x","studyType":"ECG",)"
                            R"("studyDateTime":"20261201000000",)"
                            R"("patient":{"lastName":"Evil","firstName":"Eve"}})";
    QFile archive(folder + "/evil.vxz");
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // The summary is good enough to be listed, as the row found below shows, so the test does get
    // as far as the import.
    archive.write(zipArchive(
        { { "info", info }, { "vxstudy", "{}" }, { "vxecg", "x" }, { "vxbeats", "x" } }, "VXZIP1"));
    archive.close();
    const std::map<QString, QByteArray> before = filesUnder(m_dir.path());

    open();
    showSharedPane();
    ASSERT_EQ(visibleNames(shared()), QStringList { "Evil, Eve" });
    selectRows(shared(), { "Evil, Eve" });
    QStringList texts;
    answerNext(QMessageBox::Ok, &texts);
    field<QPushButton>("btnShareImport")->click();
    EXPECT_EQ(texts, QStringList { "File is not a valid Velmarix study Zip archive" });
    EXPECT_EQ(local()->topLevelItemCount(), 0);
    std::map<QString, QByteArray> after = filesUnder(m_dir.path());
    after.erase(after.begin(), after.lower_bound("config")); // the settings are not the store's
    std::map<QString, QByteArray> expected = before;
    expected.erase(expected.begin(), expected.lower_bound("config"));
    EXPECT_EQ(after.size(), expected.size());
    for (const auto& [name, content] : after)
        EXPECT_EQ(expected.count(name), 1u) << name.toStdString();
}

TEST_F(OpenStudyDialogTest, SharedPaneWidensAboutTheCentreAndFoldersAreKept)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // Ends with the block, which writes the values out before the dialog reads them.
        QSettings settings;
        settings.setValue("OpenStudyDialog/SharedFolderList", QStringList { "/nowhere", folder });
        settings.setValue("OpenStudyDialog/DefaultSharedFolder", folder);
    }
    open();
    EXPECT_EQ(field<QComboBox>("cboShareFolders")->currentText(), folder);
    // Wide enough for the buttons in any font; 902 / 4 rounds down.
    m_dialog->setGeometry(300, 100, 902, 391);
    showSharedPane();
    // The width grows by half, 902 + 451 = 1353, and the left edge moves by 902 / 4 = 225. The
    // right edge takes the odd pixel and moves by 226.
    EXPECT_EQ(m_dialog->geometry(), QRect(300 - 225, 100, 1353, 391));
    EXPECT_EQ(field<QPushButton>("btnShare")->text(), "Hide shared studies");
    showSharedPane();
    // Hiding has to give back the very same numbers, or the window would creep with each toggle.
    EXPECT_EQ(m_dialog->geometry(), QRect(300, 100, 902, 391));
    EXPECT_TRUE(shared()->isHidden());

    field<QComboBox>("cboShareFolders")->addItem(folder);
    field<QComboBox>("cboShareFolders")->setCurrentIndex(0);
    // The settings are looked at only after the dialog has been both closed and destroyed, so the
    // test does not depend on which of the two writes them.
    m_dialog->reject();
    m_dialog.reset();
    QSettings settings;
    // Written as the combo box has it, order and duplicate included.
    EXPECT_EQ(settings.value("OpenStudyDialog/SharedFolderList").toStringList(),
        (QStringList { "/nowhere", folder, folder }));
    EXPECT_EQ(settings.value("OpenStudyDialog/DefaultSharedFolder").toString(), "/nowhere");
}

// Shared folders that cannot be remembered are reported when the browser
// closes.
TEST_F(OpenStudyDialogTest, SharedFoldersThatCannotBeWrittenAreReported)
{
    rememberSharedFolder(m_dir.filePath("shared"));
    open();
    // Put in place after the dialog has opened, so that only the writing on close meets the
    // failure.
    TFailingSettings failing;
    m_dialog->reject();
    m_dialog.reset();
    // One report, although both the list and the current folder are stored.
    EXPECT_EQ(failing.reports, 1);
}

// Another program that takes the index while the browser deletes or imports:
// after the first one, or once all are done.
class TLockingStorage : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;
    std::function<void(int done)> afterDelete; // the deletions or imports made so far
    // Counts up only while the hook is set, so the deletions and exports that prepare a test are
    // not counted.
    int deletions = 0;

    std::string deleteStudy(int id) override
    {
        // The hook runs once the deletion is complete, so a lock taken in it meets the next
        // operation and not this one.
        std::string report = TLocalStudyStorage::deleteStudy(id);
        if (afterDelete)
            afterDelete(++deletions);
        return report;
    }
    void importStudy(const char* path) override
    {
        // An import that throws is not counted and does not reach the hook.
        TLocalStudyStorage::importStudy(path);
        if (afterDelete)
            afterDelete(++deletions);
    }
};

// The reload after a deletion that meets another program's exclusive lock:
// the rows of the studies that went are dropped, the others stay, and only
// one box says why, in the program's language.
TEST_F(OpenStudyDialogTest, AListThatCannotBeReloadedAfterADeleteKeepsWhatIsLeft)
{
    struct Case
    {
        const char* name;
        bool spanish;
        QStringList selected; // deleted top to bottom, newest first
        int lockAfter; // deletions before the lock
        QStringList left;
        QString title;
        QString text; // empty: the store's text for the failed listing
    };
    // With the lock after 1, Gamma goes, Beta is refused and Alpha is not reached, which leaves
    // three rows with Delta. With 2 of 2, both deletions succeed and only the listing after them
    // meets the lock.
    const Case cases[] = {
        { "a deletion refused, en", false, { "Alpha, A", "Beta, B", "Gamma, C" }, 1,
            { "Alpha, A", "Beta, B", "Delta, D" }, "Warning",
            "The study index is in use by another program" },
        { "a deletion refused, es", true, { "Alpha, A", "Beta, B", "Gamma, C" }, 1,
            { "Alpha, A", "Beta, B", "Delta, D" }, "Advertencia",
            "Otro programa está usando el índice de estudios" },
        { "all deleted, then the listing refused", false, { "Beta, B", "Gamma, C" }, 2,
            { "Alpha, A", "Delta, D" }, "Error", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studyStorage = nullptr;
        m_store.reset();
        // Emptied only while no store is open on it, so each case starts from the same four
        // studies.
        QDir(root()).removeRecursively();
        auto* store = new TLockingStorage(root());
        m_store.reset(store);
        studyStorage = store;
        store->setBusyWait(200);
        std::map<QString, int> ids;
        ids["Alpha, A"] = storeStudy("Alpha", "A", "ECG", "20261201100000").id;
        ids["Beta, B"] = storeStudy("Beta", "B", "ECG", "20261202100000").id;
        ids["Gamma, C"] = storeStudy("Gamma", "C", "ECG", "20261203100000").id;
        // The oldest and never selected: a row that has to survive each case.
        ids["Delta, D"] = storeStudy("Delta", "D", "ECG", "20261130100000").id;
        // In place before the dialog is built and until the pass ends, so the dialog and its boxes
        // are both read in this language.
        const TProgramLanguage language(c.spanish);
        ASSERT_TRUE(language.loaded());
        open();
        QSignalSpy deleted(m_dialog.get(), &OpenStudyDialog::deletedStudy);

        TIndexLock other;
        // The hook refers to locals of this pass, so it is cleared below before they go. Testing
        // for equality takes the lock just once.
        store->afterDelete = [&](int done) {
            if (done == c.lockAfter) {
                EXPECT_TRUE(other.hold(root() + "/data/studies.sqlite", "exclusive"))
                    << other.output().data();
            }
        };
        selectRows(local(), c.selected);
        QStringList titles;
        QStringList texts;
        answerNext(QMessageBox::Yes, nullptr);
        for (int i = 0; i < 2; ++i) // a second box would be caught, not block
            whenModal<QMessageBox>([&titles, &texts](QMessageBox* box) {
                titles.append(box->windowTitle());
                texts.append(box->text());
                box->button(QMessageBox::Ok)->click();
            });
        field<QPushButton>("btnDelete")->click(); // the boxes come and go inside
        // One of the two catchers is left over when a single box came. It is dropped so that it
        // cannot answer a box in the next case.
        modals().clear();
        store->afterDelete = nullptr;
        // Has to come before the store is listed below, which the lock would still refuse.
        EXPECT_TRUE(other.release()) << other.output().data();

        EXPECT_EQ(titles.size(), 1)
            << (titles.join(" | ") + " :: " + texts.join(" | ")).toStdString();
        if (!titles.isEmpty()) {
            EXPECT_EQ(titles.at(0), c.title);
            if (c.text.isEmpty()) {
                EXPECT_FALSE(texts.at(0).isEmpty());
            } else {
                EXPECT_EQ(texts.at(0), c.text);
            }
        }
        // One signal for each deletion that succeeded, which is as many as came before the lock.
        EXPECT_EQ(deleted.count(), c.lockAfter);
        EXPECT_EQ(visibleNames(local()), c.left);
        // What the list shows is what the store has.
        QStringList stored;
        for (const TStudyInfo& info : m_store->listStudies())
            stored.append(QString::fromStdString(info.lastName + ", " + info.firstName));
        stored.sort();
        EXPECT_EQ(stored, c.left);
        // The ids are checked too: a row that kept its name but carried another study's id would
        // open or delete the wrong one.
        for (int row = 0; row < local()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = local()->topLevelItem(row);
            EXPECT_EQ(item->data(0, Qt::DisplayRole).toInt(), ids[item->text(1)]);
        }
        // Has to go before the next pass replaces the store.
        m_dialog.reset();
    }
}

// The same after an import: the rows that were listed stay, and a failed
// import's box is the only one.
TEST_F(OpenStudyDialogTest, AListThatCannotBeReloadedAfterAnImportKeepsItsRows)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    struct Case
    {
        const char* name;
        int lockAfter; // imports before the lock
        QString title; // of the one box
    };
    const Case cases[] = {
        { "an import refused", 1, "" },
        { "all imported, then the listing refused", 2, "Error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studyStorage = nullptr;
        m_store.reset();
        QDir(root()).removeRecursively();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        auto* store = new TLockingStorage(root());
        m_store.reset(store);
        studyStorage = store;
        store->setBusyWait(200);
        storeStudy("Local", "L");
        for (const char* last : { "First", "Second" }) {
            // Stored, exported and deleted again, so the archive is there while the study is not,
            // and importing it asks no question. The hook is not set yet, so this deletion is not
            // counted.
            const Stored away = storeStudy(last, "S");
            m_store->exportStudy(away.id, folder.toLocal8Bit());
            m_store->deleteStudy(away.id);
        }
        open();
        showSharedPane();

        TIndexLock other;
        store->afterDelete = [&](int done) {
            if (done == c.lockAfter) {
                EXPECT_TRUE(other.hold(root() + "/data/studies.sqlite", "exclusive"))
                    << other.output().data();
            }
        };
        selectRows(shared(), { "First, S", "Second, S" });
        QStringList boxes;
        for (int i = 0; i < 2; ++i) // a second box would be caught, not block
            whenModal<QMessageBox>([&boxes](QMessageBox* box) {
                boxes.append(box->windowTitle() + "|" + box->text());
                box->button(QMessageBox::Ok)->click();
            });
        // With the lock after 1 the second import is refused; after 2 both succeed and the listing
        // that follows is refused.
        field<QPushButton>("btnShareImport")->click();
        modals().clear();
        store->afterDelete = nullptr;
        EXPECT_TRUE(other.release()) << other.output().data();

        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes.at(0).startsWith(c.title + "|")) << boxes.at(0).toStdString();
        // There must be more than title and bar: "Error|" alone is 5 + 1 = 6 characters.
        EXPECT_GT(boxes.at(0).size(), c.title.size() + 1);
        // At least one study was imported, but the list could not be read again, so it keeps the
        // row it had and does not go empty.
        EXPECT_EQ(visibleNames(local()), QStringList { "Local, L" });
        m_dialog.reset();
    }
}

// A store whose operations can be made to fail with the store's own texts.
class TFailingOperationsStorage : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;
    // Null lets the base class do the work; a text is thrown as the error before the base class is
    // called. They are plain pointers so that a test case can point at the one it sets.
    const char* listFails = nullptr;
    const char* exportFails = nullptr;
    const char* importFails = nullptr;

    std::list<TStudyInfo> listStudies() override
    {
        if (listFails)
            throw TStudyError(listFails);
        return TLocalStudyStorage::listStudies();
    }
    void exportStudy(int id, const char* folder) override
    {
        if (exportFails)
            throw TStudyError(exportFails);
        TLocalStudyStorage::exportStudy(id, folder);
    }
    void importStudy(const char* path) override
    {
        if (importFails)
            throw TStudyError(importFails);
        TLocalStudyStorage::importStudy(path);
    }
};

// Every box that shows a store failure shows the store's fixed texts in the
// program's language; a text that is not one of them stays as it is.
TEST_F(OpenStudyDialogTest, StoreFailuresReadInTheProgramsLanguage)
{
    const char* const inUse = "The study index is in use by another program";
    const char* const full = "Write error";
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    rememberSharedFolder(folder);
    studyStorage = nullptr;
    m_store.reset();
    auto* store = new TFailingOperationsStorage(root());
    m_store.reset(store);
    studyStorage = store;
    storeStudy("Local", "L");
    // Dated a month before the local study and removed again below, so only its archive is left.
    const Stored away = storeStudy("Shared", "S", "ECG", "20261101100000");
    m_store->exportStudy(away.id, folder.toLocal8Bit());
    m_store->deleteStudy(away.id); // an archive to import that asks nothing

    enum class Step { Open, Export, Import };
    struct Case
    {
        const char* name;
        Step step;
        // Points at a member of the store, so this one store has to stay in place through all the
        // cases.
        const char** fails;
        const char* thrown;
        bool spanish;
        QString box; // "title|text"
    };
    // The title tells the failures apart: a listing that fails says "Error", a failed export or
    // import has no title. In the last case the import itself would work, and it is the listing it
    // needs that fails.
    const Case cases[] = {
        { "listing, en", Step::Open, &store->listFails, inUse, false,
            "Error|The study index is in use by another program" },
        { "listing, es", Step::Open, &store->listFails, inUse, true,
            "Error|Otro programa está usando el índice de estudios" },
        { "the database's own text, es", Step::Open, &store->listFails,
            "database is locked Unable to fetch row", true,
            "Error|database is locked Unable to fetch row" },
        { "export, en", Step::Export, &store->exportFails, full, false, "|Write error" },
        { "export, es", Step::Export, &store->exportFails, full, true, "|Error de escritura" },
        { "import, es", Step::Import, &store->importFails, full, true, "|Error de escritura" },
        { "listing before an import, es", Step::Import, &store->listFails, inUse, true,
            "Error|Otro programa está usando el índice de estudios" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TProgramLanguage language(c.spanish);
        ASSERT_TRUE(language.loaded());
        QStringList boxes;
        auto catchBox = [&boxes] {
            whenModal<QMessageBox>([&boxes](QMessageBox* box) {
                boxes.append(box->windowTitle() + "|" + box->text());
                box->button(QMessageBox::Ok)->click();
            });
        };
        if (c.step == Step::Open) {
            *c.fails = c.thrown;
            // Opening the dialog lists the studies, so for this step the failure is set before
            // open and the box comes up inside it.
            catchBox();
            catchBox();
            open();
        } else {
            open();
            showSharedPane();
            // For export and import the dialog opens and fills its lists undisturbed. The failure
            // is set only once the row is selected.
            selectRows(c.step == Step::Export ? local() : shared(),
                { c.step == Step::Export ? "Local, L" : "Shared, S" });
            *c.fails = c.thrown;
            catchBox();
            catchBox(); // a second one would be caught, not block
            field<QPushButton>(c.step == Step::Export ? "btnShareExport" : "btnShareImport")
                ->click();
        }
        *c.fails = nullptr;
        // Drops the catcher that met no box, after the failure has been lifted for the next case.
        modals().clear();
        // Compares the whole list, so a second box fails the case as much as a wrong text does.
        EXPECT_EQ(boxes, QStringList { c.box });
        m_dialog.reset();
    }
}

#include "OpenStudyDialogTest.moc"
