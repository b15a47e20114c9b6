/*
 * Fills in the study dialog as a user would and checks three things: the fields derived while
 * typing, the record handed back on Ok, and what outlives the dialog in the settings and the
 * store. A test builds a record, opens the dialog on it, edits fields by object name and calls
 * accept(), which clicks Ok and returns the resulting record. Loops over cases open a fresh dialog
 * for each one, so no field carries over from the case before. Handlers for modal windows are
 * armed before the click that raises them.
 */
#include "StudyDialog.h"

#include "DialogTestFixture.h"
#include "ProtocolListDialog.h"
#include "TFailingSettings.h"
#include "TStudy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

namespace {

// Sets nothing but the study type; the tests use it for a study that has not been stored yet.
TStudyInfo newRecord(const char* type)
{
    TStudyInfo info;
    info.studyType = type;
    return info;
}

// Adds the signal description that a study put in the store carries. channelCount has to agree
// with the names listed: II, V2 and V5 make 3. The date is year to second without separators, so
// 20261218101500 is 18 December 2026, 10:15:00.
TStudyInfo storedRecord(const char* last, const char* date)
{
    TStudyInfo info = newRecord("Stress test");
    info.lastName = last;
    info.firstName = "Ana";
    info.studyDateTime = date;
    info.sampleFormat = "short";
    info.samplingRate = 500;
    info.channelCount = 3;
    info.channelNames = "II,V2,V5";
    info.resolution = 16;
    info.gain = 5.0;
    return info;
}

class StudyDialogTest : public DialogTest
{
protected:
    // Opening again destroys the previous dialog, so widget pointers taken from it must not be
    // used afterwards.
    StudyDialog* open(TStudyInfo info)
    {
        m_dialog = std::make_unique<StudyDialog>(nullptr, std::move(info));
        m_dialog->show();
        return m_dialog.get();
    }

    template <typename T> T* field(const char* name) { return child<T>(m_dialog.get(), name); }

    // As the user types: replaces the text and fires the edit signals.
    void type(const char* name, const QString& text)
    {
        // Real key events pass through the field's validator and emit textEdited, while setText()
        // does neither. The tests on refused letters, and on age and birth date replacing each
        // other, depend on that. An empty text just clears the field.
        auto* edit = field<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Changes the date part only; the time in the field stays.
    void setStudyDate(const QDate& date) { field<QDateTimeEdit>("studyDateTime")->setDate(date); }

    QPushButton* okButton()
    {
        return field<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok);
    }

    // The dialog is closed but not destroyed by the click, so its result and record can still be
    // read.
    TStudyInfo accept()
    {
        EXPECT_TRUE(okButton()->isEnabled());
        okButton()->click();
        EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
        return m_dialog->studyInfo();
    }

    // The least that enables Ok for a stress test. Other tests build on these values: sex row 1 is
    // stored as M, and age 40 gives a maximum heart rate of 180.
    void fillMandatory()
    {
        type("txtLastName", "Perez");
        type("txtFirstName", "Juan");
        type("txtAge", "40");
        field<QComboBox>("cboSex")->setCurrentIndex(1);
    }

    // Works on its own copy of the record: the id is read from that copy after createStudy(), and
    // the caller's record stays as it was. The study is closed again, so a test that needs it open
    // has to call openStudy().
    int storeStudy(TStudyInfo info)
    {
        TStudy* study = m_store->createStudy(info);
        m_store->saveStudy(study);
        m_store->closeStudy(study);
        return info.id;
    }

    std::unique_ptr<StudyDialog> m_dialog;
};

} // namespace

TEST_F(StudyDialogTest, MandatoryFieldsKeepOkDisabled)
{
    const QString yellow = "background-color: lightyellow";
    // The two study types differ in two rules. A stress test needs age and sex and refuses age 1,
    // while an ECG accepts both fields empty and takes age 1.
    struct Case
    {
        const char* type;
        bool emptyAgeAndSexValid;
        bool okAtAgeOne;
    };
    for (const Case& c : { Case { "Stress test", false, false }, Case { "ECG", true, true } }) {
        SCOPED_TRACE(c.type);
        open(newRecord(c.type));
        EXPECT_FALSE(okButton()->isEnabled());
        EXPECT_EQ(field<QLineEdit>("txtLastName")->styleSheet(), yellow);
        EXPECT_EQ(field<QLineEdit>("txtFirstName")->styleSheet(), yellow);
        EXPECT_EQ(field<QLineEdit>("txtAge")->styleSheet().isEmpty(), c.emptyAgeAndSexValid);
        EXPECT_EQ(field<QComboBox>("cboSex")->styleSheet().isEmpty(), c.emptyAgeAndSexValid);

        type("txtLastName", "   ");
        type("txtFirstName", "Juan");
        EXPECT_EQ(field<QLineEdit>("txtLastName")->styleSheet(), yellow); // blanks are empty
        type("txtLastName", "Perez");
        field<QComboBox>("cboSex")->setCurrentIndex(2);
        type("txtAge", "1");
        // With age 1 all four fields are filled, so only the lower age limit can still hold Ok
        // back. Age 2 then passes for both types.
        EXPECT_EQ(okButton()->isEnabled(), c.okAtAgeOne);
        type("txtAge", "2");
        EXPECT_TRUE(okButton()->isEnabled());
        EXPECT_TRUE(field<QLineEdit>("txtAge")->styleSheet().isEmpty());
        // Row 0 is the empty sex: Ok goes off again for the stress test and stays on for the ECG.
        field<QComboBox>("cboSex")->setCurrentIndex(0);
        EXPECT_EQ(okButton()->isEnabled(), c.emptyAgeAndSexValid);
    }
}

TEST_F(StudyDialogTest, AgeFromBirthDateAndStudyDate)
{
    // Birth dates are read as day/month/year, and the age counts completed years on the study
    // date. Someone born on 5/3/1950 is 64 on 4 March 2015 and turns 65 the day after. The stored
    // form is year, month, day: 19500305.
    struct Case
    {
        const char* birth;
        QDate study;
        const char* age;
        const char* stored;
    };
    // Two-digit years: "15" is not after the current year's two digits, "50" is.
    const Case cases[] = {
        { "5/3/1950", { 2015, 3, 4 }, "64", "19500305" },
        { "5/3/1950", { 2015, 3, 5 }, "65", "19500305" },
        { "5/3/50", { 2015, 3, 5 }, "65", "19500305" },
        { "1/1/15", { 2026, 6, 1 }, "11", "20150101" },
        { "29/2/00", { 2026, 6, 1 }, "26", "20000229" },
        { "6/3/2015", { 2015, 3, 5 }, "", "20150306" }, // after the study: no age
        { "31/2/1990", { 2015, 3, 5 }, "", "" },
        { "5/3/950", { 2015, 3, 5 }, "", "" },
        { "ayer", { 2015, 3, 5 }, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.birth);
        open(newRecord("Stress test"));
        // Leaves 40 in the age field, so an empty age further down shows that a birth date without
        // a usable age clears it.
        fillMandatory();
        setStudyDate(c.study);
        type("txtBirthDate", c.birth);
        EXPECT_EQ(field<QLineEdit>("txtAge")->text(), c.age);
        // setText() and not type(), because a typed age empties the birth date. With type() the
        // case born on 6/3/2015, one day after its study, would lose the 20150306 expected below.
        if (*c.age == '\0')
            field<QLineEdit>("txtAge")->setText("40"); // OK back, the birth date kept
        // A birth date after the study is still stored, as it is a real date; one that cannot be
        // read is stored as an empty text.
        EXPECT_EQ(accept().birthDate, c.stored);
    }
}

TEST_F(StudyDialogTest, TypedAgeReplacesTheBirthDateAndTheOtherWayRound)
{
    open(newRecord("Stress test"));
    setStudyDate({ 2015, 3, 5 });
    type("txtBirthDate", "5/3/1950");
    EXPECT_EQ(field<QLineEdit>("txtAge")->text(), "65");
    // Typing into either field overrides the other: 70 clears the birth date, and the new birth
    // date then puts 2015 - 1960 = 55 in place of the 70.
    type("txtAge", "70");
    EXPECT_EQ(field<QLineEdit>("txtBirthDate")->text(), "");
    type("txtBirthDate", "5/3/1960");
    EXPECT_EQ(field<QLineEdit>("txtAge")->text(), "55");
}

TEST_F(StudyDialogTest, BodyMassIndexReadsCommaOrPointAndStoresPoint)
{
    // The index is the weight in kilograms over the squared height in metres, to one decimal: 70 /
    // (1.75 * 1.75) = 22.857, shown as 22.9. With 70.5 it is 23.02, shown as 23.0. A height of 0
    // or none leaves the field empty but does not block Ok.
    struct Case
    {
        const char* weight;
        const char* height;
        const char* bmi;
        const char* storedWeight;
        const char* storedHeight;
    };
    const Case cases[] = {
        { "70", "175", "22.9", "70", "175" }, { "70,5", "175", "23.0", "70.5", "175" },
        { "70.5", "175,5", "22.9", "70.5", "175.5" }, { "70", "0", "", "70", "0" },
        { "70", "", "", "70", "" },
        { "70kg", "175cm", "22.9", "70", "175" }, // letters are refused as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.weight) + " / " + c.height);
        open(newRecord("Stress test"));
        fillMandatory();
        type("txtWeight", c.weight);
        type("txtHeight", c.height);
        EXPECT_EQ(field<QLineEdit>("txtBMI")->text(), c.bmi);
        TStudyInfo info = accept();
        EXPECT_EQ(info.weight, c.storedWeight);
        EXPECT_EQ(info.height, c.storedHeight);
    }

    // A stored text that is no number gives no BMI and is kept as it was.
    TStudyInfo stored = newRecord("Stress test");
    // This text comes with the record and is not typed, so the refusal of letters seen above does
    // not strip it.
    stored.weight = "80 kg";
    stored.height = "180";
    open(stored);
    EXPECT_EQ(field<QLineEdit>("txtBMI")->text(), "");
    fillMandatory();
    EXPECT_EQ(accept().weight, "80 kg");
}

TEST_F(StudyDialogTest, TrainingZones)
{
    // The maximum is 220 minus the age for sex row 1 and 210 minus the age for the other two rows,
    // the empty sex included. The submaximum is the given percentage of it without decimals: 85
    // percent of 170 is 144.5 and shows as 144. An empty age counts as 0, so the last case gives
    // 220 and half of it, 110.
    struct Case
    {
        int sex;
        const char* age;
        int percent;
        const char* max;
        const char* submax;
    };
    const Case cases[] = {
        { 1, "40", 85, "180", "153" },
        { 2, "40", 85, "170", "144" },
        { 0, "40", 85, "170", "144" },
        { 1, "", 50, "220", "110" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sex);
        open(newRecord("Stress test"));
        field<QComboBox>("cboSex")->setCurrentIndex(c.sex);
        type("txtAge", c.age);
        field<QSpinBox>("numSubmaxPercent")->setValue(c.percent);
        EXPECT_EQ(field<QLineEdit>("txtTrainingZoneMax")->text(), c.max);
        EXPECT_EQ(field<QLineEdit>("txtTrainingZoneSubmax")->text(), c.submax);
    }
}

TEST_F(StudyDialogTest, AcceptWritesTheFormBack)
{
    TStudyInfo record = newRecord("Stress test");
    // The test changes none of these three values through the form; they have to come back from
    // accept() unaltered.
    record.baseFilename = "kept";
    record.country = "AR";
    record.conclusion = "normal";
    open(record);
    EXPECT_EQ(m_dialog->windowTitle(), "New Stress Test study");
    fillMandatory();
    type("txtIdNumber", "123");
    field<QComboBox>("cboIdType")->setCurrentText("DNI");
    field<QComboBox>("cboCity")->setCurrentText("Rosario");
    field<QPlainTextEdit>("txtMedication")->setPlainText("atenolol");
    field<QDateTimeEdit>("studyDateTime")->setDateTime({ { 2026, 12, 18 }, { 10, 15, 0 } });
    auto* protocols = field<QComboBox>("cboStageProtocol");
    EXPECT_EQ(protocols->itemText(protocols->count() - 1), "Tilt test");
    protocols->setCurrentText("Naughton");
    // The widgets of a risk factor are named after it, with chk_ for the tick and txt_ for the
    // comment.
    child<QCheckBox>(m_dialog.get(), "chk_Diabetes")->setChecked(true);
    child<QLineEdit>(m_dialog.get(), "txt_Diabetes")->setText("tipo 2");
    // Gota gets a comment but no tick; the comment has to be kept all the same.
    child<QLineEdit>(m_dialog.get(), "txt_Gota")->setText("leve");

    TStudyInfo info = accept();
    EXPECT_EQ(info.lastName, "Perez");
    EXPECT_EQ(info.personIdType, "DNI");
    EXPECT_EQ(info.personIdNumber, "123");
    EXPECT_EQ(info.sex, "M");
    EXPECT_EQ(info.city, "Rosario");
    EXPECT_EQ(info.treatment, "atenolol");
    EXPECT_EQ(info.studyDateTime, "20261218101500");
    EXPECT_EQ(info.protocolName, "Naughton");
    EXPECT_EQ(info.trainingZoneMax, "180");
    // The test never sets the percentage, so 153 out of 180 also fixes the dialog's starting value
    // at 85.
    EXPECT_EQ(info.trainingZoneSubMax, "153");
    EXPECT_EQ(info.baseFilename, "kept");
    EXPECT_EQ(info.country, "AR");
    EXPECT_EQ(info.conclusion, "normal");
    // Every configured factor, ticked or not, in the store's order.
    const std::vector<std::string> names = m_store->riskFactors();
    // An ASSERT, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(info.riskFactors.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const TRiskFactor& factor = info.riskFactors[i];
        EXPECT_EQ(factor.name, names[i]);
        EXPECT_EQ(factor.status, names[i] == "Diabetes");
        EXPECT_EQ(factor.comment,
            names[i] == "Diabetes"   ? "tipo 2"
                : names[i] == "Gota" ? "leve"
                                     : "");
    }
    EXPECT_EQ(QSettings().value("StudyDialog/LastProtocol").toString(), "Naughton");

    // The next new study starts on the last protocol.
    open(newRecord("Stress test"));
    EXPECT_EQ(field<QComboBox>("cboStageProtocol")->currentText(), "Naughton");
}

TEST_F(StudyDialogTest, EcgAndExistingStudies)
{
    open(newRecord("ECG"));
    EXPECT_EQ(m_dialog->windowTitle(), "New ECG study");
    EXPECT_EQ(field<QListWidget>("listCategory")->count(), 3);
    // The choice has no effect on an ECG record, whose protocol name is stored as ECG, but it is
    // still remembered as the last protocol.
    field<QComboBox>("cboStageProtocol")->setCurrentText("Bruce");
    type("txtLastName", "Perez");
    type("txtFirstName", "Juan");
    EXPECT_EQ(accept().protocolName, "ECG");
    EXPECT_EQ(QSettings().value("StudyDialog/LastProtocol").toString(), "Bruce");

    // A stored stress study keeps its protocol, even one since deleted.
    TStudyInfo stored = newRecord("Stress test");
    stored.id = 42;
    stored.lastName = "Pérez";
    stored.firstName = "Juan";
    stored.age = "40";
    // Not a value the form knows. It selects the empty row, which would keep Ok disabled for a
    // stress test, so a sex is chosen before accept().
    stored.sex = "X";
    stored.protocolName = "Old protocol";
    stored.studyDateTime = "20150304101500";
    stored.birthDate = "19500305";
    open(stored);
    EXPECT_EQ(m_dialog->windowTitle(), "Study data");
    EXPECT_EQ(field<QListWidget>("listCategory")->count(), 4);
    // isHidden() is true only for a button hidden on purpose, not for one whose page is merely not
    // in front.
    EXPECT_TRUE(field<QPushButton>("btnRepeat")->isHidden());
    EXPECT_TRUE(field<QPushButton>("btnProtocols")->isHidden());
    EXPECT_FALSE(field<QComboBox>("cboStageProtocol")->isEnabled());
    EXPECT_EQ(field<QDateTimeEdit>("studyDateTime")->dateTime(),
        QDateTime({ 2015, 3, 4 }, { 10, 15, 0 }));
    EXPECT_EQ(field<QLineEdit>("txtBirthDate")->text(), "5/3/1950");
    EXPECT_EQ(field<QComboBox>("cboSex")->currentIndex(), 0); // an unknown sex shows empty
    field<QComboBox>("cboSex")->setCurrentIndex(2);
    TStudyInfo info = accept();
    // The name matches no protocol that the test has stored and must still come back, as the
    // disabled combo box gives the user no way to choose it.
    EXPECT_EQ(info.protocolName, "Old protocol");
    EXPECT_EQ(info.studyDateTime, "20150304101500");
    EXPECT_EQ(info.id, 42);
    EXPECT_EQ(info.sex, "F");
}

TEST_F(StudyDialogTest, RememberedListsAcrossARestart)
{
    open(newRecord("Stress test"));
    fillMandatory();
    // The surrounding blanks have to go before the city is remembered: the list is expected to
    // hold "rosario".
    field<QComboBox>("cboCity")->setCurrentText("  rosario ");
    field<QComboBox>("cboDoctorName")->setCurrentText("Dra. Gómez");
    accept();
    open(newRecord("Stress test"));
    fillMandatory();
    field<QComboBox>("cboCity")->setCurrentText("Córdoba");
    accept();
    // Closes the last dialog first, so that none is open while the store is started again.
    m_dialog.reset();

    startStore(); // as after a new start of the program
    open(newRecord("Stress test"));
    auto* city = field<QComboBox>("cboCity");
    EXPECT_EQ(city->currentText(), "");
    ASSERT_EQ(city->count(), 2);
    EXPECT_EQ(city->itemText(0), "Córdoba"); // sorted ignoring case
    EXPECT_EQ(city->itemText(1), "rosario");
    // The second study entered no doctor, and the name from the first must survive that.
    EXPECT_EQ(field<QComboBox>("cboDoctorName")->itemText(0), "Dra. Gómez");
    // The settings keep the cities in the order they were entered; only the combo box sorts them.
    EXPECT_EQ(QSettings().value("StudyDialog/CityList").toStringList(),
        (QStringList { "rosario", "Córdoba" }));
}

TEST_F(StudyDialogTest, RepeatPatientTakesTheNewestStudyAndLeavesAReviewCopyAlone)
{
    TStudyInfo newer = storedRecord("Newer", "20261218101500");
    newer.age = "40";
    newer.birthDate = "19500305"; // would give a higher age today
    newer.sex = "F";
    newer.protocolName = "Naughton";
    newer.city = "Rosario";
    newer.riskFactors = { { "Diabetes", true, "tipo 2" } };
    const int newerId = storeStudy(newer);
    // Stored last but dated 45 minutes earlier, 09:30 against 10:15, so picking the study stored
    // last would bring up the wrong patient.
    storeStudy(storedRecord("Older", "20261218093000"));

    // The newer study is open in a review window meanwhile.
    TStudy* review = m_store->openStudy(newerId);
    ASSERT_NE(review, nullptr);

    open(newRecord("Stress test"));
    // Kept to show that repeating a patient copies the personal data but not the date of the old
    // study.
    const QDateTime now = field<QDateTimeEdit>("studyDateTime")->dateTime();
    field<QPushButton>("btnRepeat")->click();
    EXPECT_EQ(field<QLineEdit>("txtLastName")->text(), "Newer");
    // The age is copied as stored. Worked out again from the birth date in 1950 it would be over
    // 70.
    EXPECT_EQ(field<QLineEdit>("txtAge")->text(), "40");
    EXPECT_EQ(field<QLineEdit>("txtBirthDate")->text(), "5/3/1950");
    EXPECT_EQ(field<QComboBox>("cboSex")->currentIndex(), 2);
    EXPECT_EQ(field<QComboBox>("cboStageProtocol")->currentText(), "Naughton");
    EXPECT_EQ(field<QComboBox>("cboCity")->currentText(), "Rosario");
    EXPECT_TRUE(child<QCheckBox>(m_dialog.get(), "chk_Diabetes")->isChecked());
    EXPECT_EQ(child<QLineEdit>(m_dialog.get(), "txt_Diabetes")->text(), "tipo 2");
    EXPECT_EQ(field<QDateTimeEdit>("studyDateTime")->dateTime(), now);
    EXPECT_TRUE(okButton()->isEnabled());

    // The review's copy is still the registered one and still saves.
    EXPECT_TRUE(m_store->isStudyOpen(newerId));
    // Writes through the pointer obtained before the repeat, which has to be usable still after
    // the dialog has read the same study.
    review->putProperty("conclusion", "normal");
    EXPECT_NO_THROW(m_store->saveStudy(review));
    m_store->closeStudy(review);
    // A single close is enough, so the repeat has left no opening of its own behind.
    EXPECT_FALSE(m_store->isStudyOpen(newerId));

    TStudyInfo info = accept();
    // The id of the repeated study is not taken over; otherwise the new study would carry the
    // identity of the old one.
    EXPECT_EQ(info.id, 0);
    EXPECT_EQ(info.studyType, "Stress test");
    EXPECT_EQ(info.age, "40");
}

TEST_F(StudyDialogTest, RepeatPatientWithoutStudiesDoesNothing)
{
    open(newRecord("Stress test"));
    type("txtLastName", "Perez");
    // No message box is armed: with no study to repeat, the click has to pass silently and leave
    // the typed name.
    field<QPushButton>("btnRepeat")->click();
    EXPECT_EQ(field<QLineEdit>("txtLastName")->text(), "Perez");
}

TEST_F(StudyDialogTest, EveryRiskFactorStaysReachable)
{
    // Starts the store again with 40 risk factors, more than fit on the page at once, and does so
    // before the dialog opens and reads them.
    startStore(40);
    open(newRecord("Stress test"));
    // The page of risk factors has to be in front, or the visible region would be empty whatever
    // the scroll position.
    field<QListWidget>("listCategory")->setCurrentRow(1);
    auto* scroll = field<QScrollArea>("scrollRiskFactors");
    auto* last = child<QCheckBox>(m_dialog.get(), "chk_Factor 40");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->visibleRegion().isEmpty());
    scroll->ensureWidgetVisible(last);
    // Lets pending layout and scroll events take effect before the visible region is read again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(last->visibleRegion().isEmpty());
    last->setChecked(true);
    TStudyInfo info;
    fillMandatory();
    info = accept();
    EXPECT_EQ(info.riskFactors.back().name, "Factor 40");
    EXPECT_TRUE(info.riskFactors.back().status);
}

TEST_F(StudyDialogTest, ProtocolsButtonOpensTheProtocolList)
{
    open(newRecord("Stress test"));
    // Stays false when no window comes up, so a button that does nothing fails the test.
    bool seen = false;
    whenModal<ProtocolListDialog>([&seen](ProtocolListDialog* list) {
        seen = list->windowTitle() == "Stress test protocols";
        list->reject();
    });
    field<QPushButton>("btnProtocols")->click();
    EXPECT_TRUE(seen);
}

TEST_F(StudyDialogTest, FailingStudyListIsShownAndTheDialogStays)
{
    open(newRecord("Stress test"));
    // The dialog is already open at this point, so the failure hits the query made by the repeat
    // button and not the opening.
    QSqlDatabase::database().close(); // every index query fails now
    QString shown;
    whenModal<QMessageBox>([&shown](QMessageBox* box) {
        shown = box->windowTitle();
        box->accept();
    });
    field<QPushButton>("btnRepeat")->click();
    EXPECT_EQ(shown, "Error");
    EXPECT_TRUE(m_dialog->isVisible());
}

// The remembered lists that cannot be written are reported; the study
// itself goes on.
TEST_F(StudyDialogTest, RememberedListsThatCannotBeWrittenAreReported)
{
    // This record has no study type at all; the mandatory fields alone have to be enough for Ok.
    open(TStudyInfo());
    fillMandatory();
    // Created after the dialog has opened, so that only the writes made by accept() meet it, and
    // kept in scope until the count is read. The accept gives one report in total, not one for
    // each list.
    TFailingSettings failing;
    EXPECT_EQ(accept().lastName, "Perez");
    EXPECT_EQ(failing.reports, 1);
}
