/*
 * Fills the study form from a TStudyInfo, keeps the derived fields in step while the user types,
 * and writes the form back into m_info when the dialog is accepted. Until then the edits live only
 * in the widgets, so Cancel leaves m_info as it was. BMI, age and training zone are recomputed by
 * slots that setupUi() connects by name, while validate() decides whether OK is enabled. Setup has
 * a fixed order: risk factor rows and remembered lists must exist before loadRecord() puts values
 * into them. The type of study decides which fields are required and whether a protocol can be
 * chosen.
 */
#include "StudyDialog.h"

#include "ProtocolListDialog.h"
#include "TComboSettings.h"
#include "TDecimalText.h"
#include "TSettingsFile.h"
#include "TStudyStorage.h"
#include "ui_StudyDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Written on OK for a new study and read back by loadLists() to preselect the protocol of the next
// one.
const char* const lastProtocolKey = "StudyDialog/LastProtocol";

// QString::fromStdString() reads UTF-8 and toStdString() writes it, so text passes through this
// pair of helpers without loss.
QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

// Object names are the only link between a risk factor and its widgets: buildRiskFactorRows() sets
// them, and loading and saving look them up. A factor "X" gets chk_X and txt_X, so both sides must
// use these helpers.
QString chkName(const std::string& factor)
{
    return QStringLiteral("chk_") + fromUtf8(factor);
}

QString txtName(const std::string& factor)
{
    return QStringLiteral("txt_") + fromUtf8(factor);
}

} // namespace

// m_isNew is taken from m_info and not from info, which has been moved from by then; this needs
// m_info to stay declared before m_isNew. An id of 0 marks a study that is not stored yet.
StudyDialog::StudyDialog(QWidget* parent, TStudyInfo info)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::StudyDialog>())
    , m_info(std::move(info))
    , m_isNew(m_info.id == 0)
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    setWindowTitle(
        m_isNew ? (isEcg() ? tr("New ECG study") : tr("New Stress Test study")) : tr("Study data"));

    m_ui->listCategory->setCurrentRow(0);
    m_ui->pages->setCurrentIndex(0);
    // An ECG has no use for the last category. takeItem() hands the item over to the caller, hence
    // the delete. Removing the last row leaves the other rows matched to their pages.
    if (isEcg())
        delete m_ui->listCategory->takeItem(m_ui->listCategory->count() - 1);

    // The order is relied on elsewhere: index 0 is not given, 1 is male, 2 is female.
    m_ui->cboSex->addItems({ QString(), tr("Male"), tr("Female") });

    if (studyStorage) {
        for (const std::string& name : studyStorage->protocolNames())
            m_ui->cboStageProtocol->addItem(fromUtf8(name));
    }
    // Never stored: a tilt test builds its protocol when it starts.
    m_ui->cboStageProtocol->addItem(QStringLiteral("Tilt test"));

    // A weight or height is a number or nothing: the reports read it in C locale.
    const QRegularExpression decimal(QStringLiteral("^(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    // Accepts "70", "70.5", "70,5" and ",5", but no sign, exponent or unit.
    m_ui->txtWeight->setValidator(new QRegularExpressionValidator(decimal, m_ui->txtWeight));
    m_ui->txtHeight->setValidator(new QRegularExpressionValidator(decimal, m_ui->txtHeight));

    m_ui->chkRiskFactor->hide();
    m_ui->txtRiskFactorComments->hide();
    buildRiskFactorRows();

    // Must come before loadRecord(): giving a combo box its list also blanks its text, which would
    // wipe the values of the record.
    loadLists();
    loadRecord(m_info);

    if (m_isNew) {
        m_ui->studyDateTime->setDateTime(QDateTime::currentDateTime());
        m_ui->txtLastName->setFocus();
    } else {
        // The protocol of an existing study is fixed, and on OK its stored name is left alone.
        // Repeating a patient only makes sense for a new study.
        m_ui->cboStageProtocol->setEnabled(false);
        m_ui->btnProtocols->hide();
        m_ui->btnRepeat->hide();
    }

    // The names use textEdited because loadRecord() validates by itself after setting them. The
    // age needs textChanged, since typing a birth date sets it from code, which does not emit
    // textEdited.
    auto check = [this] { validate(); };
    connect(m_ui->txtLastName, &QLineEdit::textEdited, this, check);
    connect(m_ui->txtFirstName, &QLineEdit::textEdited, this, check);
    connect(m_ui->txtAge, &QLineEdit::textChanged, this, check);
    connect(m_ui->cboSex, &QComboBox::currentTextChanged, this, check);
    validate();
}

StudyDialog::~StudyDialog() = default;

QDate StudyDialog::parseBirthDate(const QString& text)
{
    const QString format = tr("d/M/yyyy");
    const QString t = text.trimmed();
    QDate date = QDate::fromString(t, format);
    // A year below 1000 is not taken as typed: "5/3/64" goes on to the two-digit rule, while
    // "5/3/964" fails there too, because exactly two digits must follow the last separator.
    if (date.isValid() && date.year() >= 1000)
        return date;
    // Two-digit year: rewritten to four digits before parsing, so that a
    // 29 February of a leap year in 2000 is not checked against 1900.
    static const QRegularExpression shortYear(QStringLiteral("^(.*\\D)(\\d{2})$"));
    const QRegularExpressionMatch m = shortYear.match(t);
    if (!m.hasMatch())
        return QDate();
    const int yy = m.captured(2).toInt();
    // If the current year is 2025, 25 becomes 2025 and 26 becomes 1926.
    const int year = yy <= QDate::currentDate().year() % 100 ? 2000 + yy : 1900 + yy;
    date = QDate::fromString(m.captured(1) + QString::number(year), format);
    return date.isValid() && date.year() == year ? date : QDate();
}

// The hidden check box and comment field from the form serve as templates: each factor gets a copy
// of their geometry, 20 pixels lower per row. With a template at y = 10, the third row is at y =
// 50. The rows are made before the dialog is first shown and so appear with it; widgets added
// later would need their own show().
void StudyDialog::buildRiskFactorRows()
{
    if (!studyStorage)
        return;
    QWidget* area = m_ui->chkRiskFactor->parentWidget();
    const QRect chk = m_ui->chkRiskFactor->geometry();
    const QRect txt = m_ui->txtRiskFactorComments->geometry();
    int bottom = 0;
    int i = 0;
    for (const std::string& name : studyStorage->riskFactors()) {
        const QString text = fromUtf8(name);
        auto* box = new QCheckBox(text, area);
        box->setObjectName(chkName(name));
        box->setGeometry(chk.x(), chk.y() + 20 * i, chk.width(), chk.height());
        box->setProperty("riskFactorName", text);
        auto* edit = new QLineEdit(area);
        edit->setObjectName(txtName(name));
        edit->setGeometry(txt.x(), txt.y() + 20 * i, txt.width(), txt.height());
        edit->setPlaceholderText(m_ui->txtRiskFactorComments->placeholderText());
        edit->setProperty("riskFactorName", text);
        bottom = std::max(box->geometry().bottom(), edit->geometry().bottom());
        ++i;
    }
    // The scroll area follows the content's minimum size: every row stays reachable.
    area->setMinimumHeight(bottom + chk.y());
}

// Loading and saving both walk this table, so a key cannot be read for one box and written for
// another. A new remembered box needs only a line here.
std::vector<std::pair<QString, QComboBox*>> StudyDialog::rememberedLists() const
{
    return {
        { QStringLiteral("StudyDialog/IdTypeList"), m_ui->cboIdType },
        { QStringLiteral("StudyDialog/MedicalGroupList"), m_ui->cboMedicalGroup },
        { QStringLiteral("StudyDialog/CityList"), m_ui->cboCity },
        { QStringLiteral("StudyDialog/StateList"), m_ui->cboState },
        { QStringLiteral("StudyDialog/TechnicianNameList"), m_ui->cboTechnicianName },
        { QStringLiteral("StudyDialog/DoctorNameList"), m_ui->cboDoctorName },
        { QStringLiteral("StudyDialog/ReferringDoctorNameList"), m_ui->cboReferringDoctorName },
    };
}

void StudyDialog::loadLists()
{
    QSettings settings;
    for (const auto& [key, combo] : rememberedLists())
        loadComboList(settings, key, combo);
    if (m_isNew) {
        const QString last = settings.value(QString::fromLatin1(lastProtocolKey)).toString();
        if (!last.isEmpty())
            m_ui->cboStageProtocol->setCurrentText(last);
    }
}

// Fills the widgets only and leaves m_info untouched. Repeat relies on this: it passes the record
// of another study, yet the id and type of this one stay. Setting text from code does not emit
// textEdited, so the derived fields are updated by explicit calls.
void StudyDialog::loadRecord(const TStudyInfo& info)
{
    m_ui->txtFirstName->setText(fromUtf8(info.firstName));
    m_ui->txtLastName->setText(fromUtf8(info.lastName));
    m_ui->txtIdNumber->setText(fromUtf8(info.personIdNumber));
    m_ui->txtAge->setText(fromUtf8(info.age));
    m_ui->txtWeight->setText(fromUtf8(info.weight));
    m_ui->txtHeight->setText(fromUtf8(info.height));
    m_ui->txtMedicalGroupNumber->setText(fromUtf8(info.medicalGroupNumber));
    m_ui->txtMedicalHistoryNumber->setText(fromUtf8(info.medicalHistoryNumber));
    m_ui->txtPhoneNumber->setText(fromUtf8(info.phoneNumber));
    m_ui->txtAddress->setText(fromUtf8(info.address));
    m_ui->cboIdType->setCurrentText(fromUtf8(info.personIdType));
    m_ui->cboMedicalGroup->setCurrentText(fromUtf8(info.medicalGroupName));
    m_ui->cboCity->setCurrentText(fromUtf8(info.city));
    m_ui->cboState->setCurrentText(fromUtf8(info.state));
    m_ui->cboTechnicianName->setCurrentText(fromUtf8(info.technicianName));
    m_ui->cboDoctorName->setCurrentText(fromUtf8(info.doctorName));
    m_ui->cboReferringDoctorName->setCurrentText(fromUtf8(info.referringDoctorName));
    m_ui->txtIndication->setPlainText(fromUtf8(info.indication));
    m_ui->txtMedication->setPlainText(fromUtf8(info.treatment));
    m_ui->txtComments->setPlainText(fromUtf8(info.comments));

    const QDate birth = QDate::fromString(fromUtf8(info.birthDate), QStringLiteral("yyyyMMdd"));
    // Stored as yyyyMMdd but shown in the translated format. The stored age is not recalculated
    // here, because the birth date slot reacts only to typing.
    m_ui->txtBirthDate->setText(birth.isValid() ? birth.toString(tr("d/M/yyyy")) : QString());

    if (info.sex == "M")
        m_ui->cboSex->setCurrentIndex(1);
    else if (info.sex == "F")
        m_ui->cboSex->setCurrentIndex(2);

    updateBmi();

    // For a new study the date in the record is ignored, so repeating a patient does not bring
    // back the old study's time.
    if (!m_isNew) {
        m_ui->studyDateTime->setDateTime(
            QDateTime::fromString(fromUtf8(info.studyDateTime), QStringLiteral("yyyyMMddHHmmss")));
    }
    if (!isEcg())
        m_ui->cboStageProtocol->setCurrentText(fromUtf8(info.protocolName));

    for (const TRiskFactor& factor : info.riskFactors) {
        auto* box = m_ui->pageRiskFactors->findChild<QCheckBox*>(chkName(factor.name));
        auto* edit = m_ui->pageRiskFactors->findChild<QLineEdit*>(txtName(factor.name));
        // A factor that the store does not list has no row to fill.
        if (!box || !edit)
            continue;
        box->setChecked(factor.status);
        edit->setText(fromUtf8(factor.comment));
    }

    updateTrainingZone();
    validate();
}

// Takes kilograms and centimetres: 70 and 175 give 70 / (1.75 * 1.75) = 22.857, shown as 22.9. A
// missing or unreadable number, or a height of zero, clears the field, which also avoids a
// division by zero.
void StudyDialog::updateBmi()
{
    double weight = 0.0;
    double height = 0.0;
    const bool numbers = TDecimalText::parse(m_ui->txtWeight->text(), weight)
        && TDecimalText::parse(m_ui->txtHeight->text(), height);
    const double metres = height * 0.01;
    if (numbers && metres > 0.0)
        m_ui->txtBMI->setText(QString::number(weight / (metres * metres), 'f', 1));
    else
        m_ui->txtBMI->clear();
}

// The maximum is 220 minus age for male and 210 minus age otherwise, also while no sex is chosen.
// At age 50, male and 85 percent, the maximum is 170 and the submaximal value 14450 / 100 = 144,
// rounded down. Multiplying comes first because an integer division of the percentage by 100 would
// give 0. An empty age counts as 0.
void StudyDialog::updateTrainingZone()
{
    const int age = m_ui->txtAge->text().toInt();
    const int maximum = (m_ui->cboSex->currentIndex() == 1 ? 220 : 210) - age;
    const int submaximal = (m_ui->numSubmaxPercent->value() * maximum) / 100;
    m_ui->txtTrainingZoneMax->setText(QString::number(maximum));
    m_ui->txtTrainingZoneSubmax->setText(QString::number(submaximal));
}

// Both names are always required; age and sex only for a stress test. Text that is not a number
// converts to 0, so the one test for an age above 1 also refuses an empty or unreadable age.
bool StudyDialog::validate()
{
    const bool lastName = !m_ui->txtLastName->text().trimmed().isEmpty();
    const bool firstName = !m_ui->txtFirstName->text().trimmed().isEmpty();
    const bool age = isEcg() || m_ui->txtAge->text().toInt() > 1;
    const bool sex = isEcg() || !m_ui->cboSex->currentText().isEmpty();
    const QString invalid = QStringLiteral("background-color: lightyellow");
    m_ui->txtLastName->setStyleSheet(lastName ? QString() : invalid);
    m_ui->txtFirstName->setStyleSheet(firstName ? QString() : invalid);
    m_ui->txtAge->setStyleSheet(age ? QString() : invalid);
    m_ui->cboSex->setStyleSheet(sex ? QString() : invalid);
    const bool valid = lastName && firstName && age && sex;
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
    return valid;
}

void StudyDialog::on_listCategory_currentRowChanged(int row)
{
    // Rows and pages are paired by index, so the list and the stack must keep the same order.
    m_ui->pages->setCurrentIndex(row);
    m_ui->pages->setFocus();
}

void StudyDialog::on_txtWeight_textEdited(const QString&)
{
    updateBmi();
}

void StudyDialog::on_txtHeight_textEdited(const QString&)
{
    updateBmi();
}

// The age is taken on the day of the study, not today. Born on 10 June 1960, the patient is 59 for
// a study on 9 June 2020 and 60 from the next day on. An unreadable date or an age below 1 clears
// the field, which disables OK for a stress test.
void StudyDialog::on_txtBirthDate_textEdited(const QString& text)
{
    const QDate birth = parseBirthDate(text);
    int age = 0;
    if (birth.isValid()) {
        const QDate reference = m_ui->studyDateTime->date();
        age = reference.year() - birth.year() - 1;
        if (birth.month() < reference.month()
            || (birth.month() == reference.month() && birth.day() <= reference.day()))
            ++age;
    }
    if (age > 0)
        m_ui->txtAge->setText(QString::number(age));
    else
        m_ui->txtAge->clear();
    updateTrainingZone();
}

void StudyDialog::on_txtAge_textEdited(const QString&)
{
    // A typed age overrules the birth date, which might contradict it. Clearing from code does not
    // emit textEdited, so the two slots do not trigger each other.
    m_ui->txtBirthDate->clear();
    updateTrainingZone();
}

void StudyDialog::on_numSubmaxPercent_valueChanged(int)
{
    updateTrainingZone();
}

void StudyDialog::on_cboSex_currentIndexChanged(int)
{
    updateTrainingZone();
}

void StudyDialog::on_btnProtocols_clicked()
{
    ProtocolListDialog dialog(this);
    dialog.exec();
}

// Fills the form with the data of the newest study. If there is none, or it cannot be opened, the
// form stays as it is.
void StudyDialog::on_btnRepeat_clicked()
{
    if (!studyStorage)
        return;
    try {
        std::list<TStudyInfo> listed = studyStorage->listStudies();
        if (listed.empty())
            return;
        std::vector<TStudyInfo> studies(listed.begin(), listed.end());
        std::stable_sort(
            studies.begin(), studies.end(), [](const TStudyInfo& a, const TStudyInfo& b) {
                // The times are compared as text. This works because yyyyMMddHHmmss has a fixed
                // width with the largest unit first; the newest study ends up at the back.
                return a.studyDateTime < b.studyDateTime;
            });
        // A second copy: one that a review window holds open stays untouched.
        TStudy* study = studyStorage->openStudy(studies.back().id);
        if (!study)
            return;
        // Copied out before the study is closed, so the form does not depend on the open study.
        TStudyInfo previous = studyStorage->getStudyInfo(study);
        studyStorage->closeStudy(study);
        loadRecord(previous);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Error"), QString::fromUtf8(e.what()));
    }
}

// Runs while the dialog is closing, before exec() returns, so studyInfo() already has the new
// values when the caller asks for it.
void StudyDialog::on_StudyDialog_accepted()
{
    m_info.firstName = toUtf8(m_ui->txtFirstName->text());
    m_info.lastName = toUtf8(m_ui->txtLastName->text());
    m_info.personIdType = toUtf8(m_ui->cboIdType->currentText());
    m_info.personIdNumber = toUtf8(m_ui->txtIdNumber->text());

    const QDate birth = parseBirthDate(m_ui->txtBirthDate->text());
    // Parsed again from the shown text and stored independently of the translated format; an
    // unreadable date is stored as empty.
    m_info.birthDate = birth.isValid() ? toUtf8(birth.toString(QStringLiteral("yyyyMMdd"))) : "";

    m_info.age = toUtf8(m_ui->txtAge->text());
    const int sex = m_ui->cboSex->currentIndex();
    m_info.sex = sex == 1 ? "M" : sex == 2 ? "F" : "";
    m_info.weight = toUtf8(TDecimalText::normalised(m_ui->txtWeight->text()));
    m_info.height = toUtf8(TDecimalText::normalised(m_ui->txtHeight->text()));
    m_info.medicalGroupName = toUtf8(m_ui->cboMedicalGroup->currentText());
    m_info.medicalGroupNumber = toUtf8(m_ui->txtMedicalGroupNumber->text());
    m_info.medicalHistoryNumber = toUtf8(m_ui->txtMedicalHistoryNumber->text());
    m_info.phoneNumber = toUtf8(m_ui->txtPhoneNumber->text());
    m_info.address = toUtf8(m_ui->txtAddress->text());
    m_info.city = toUtf8(m_ui->cboCity->currentText());
    m_info.state = toUtf8(m_ui->cboState->currentText());
    m_info.trainingZoneMax = toUtf8(m_ui->txtTrainingZoneMax->text());
    m_info.trainingZoneSubMax = toUtf8(m_ui->txtTrainingZoneSubmax->text());

    // For an existing stress test neither branch applies, and the stored protocol name is kept.
    if (isEcg())
        m_info.protocolName = "ECG";
    else if (m_isNew)
        m_info.protocolName = toUtf8(m_ui->cboStageProtocol->currentText());

    // The same form is read by loadRecord() and is what makes the text comparison in Repeat work.
    m_info.studyDateTime
        = toUtf8(m_ui->studyDateTime->dateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    m_info.technicianName = toUtf8(m_ui->cboTechnicianName->currentText());
    m_info.doctorName = toUtf8(m_ui->cboDoctorName->currentText());
    m_info.referringDoctorName = toUtf8(m_ui->cboReferringDoctorName->currentText());
    m_info.indication = toUtf8(m_ui->txtIndication->toPlainText());
    m_info.treatment = toUtf8(m_ui->txtMedication->toPlainText());
    m_info.comments = toUtf8(m_ui->txtComments->toPlainText());

    // Built anew from the store's list, with one entry per factor whether it is ticked or not.
    m_info.riskFactors.clear();
    if (studyStorage) {
        for (const std::string& name : studyStorage->riskFactors()) {
            TRiskFactor factor;
            factor.name = name;
            if (auto* box = m_ui->pageRiskFactors->findChild<QCheckBox*>(chkName(name)))
                factor.status = box->isChecked();
            if (auto* edit = m_ui->pageRiskFactors->findChild<QLineEdit*>(txtName(name)))
                factor.comment = toUtf8(edit->text());
            m_info.riskFactors.push_back(factor);
        }
    }

    QSettings settings;
    if (m_isNew)
        settings.setValue(
            QString::fromLatin1(lastProtocolKey), m_ui->cboStageProtocol->currentText());
    // Adds names typed for the first time to the remembered lists, so that the next dialog offers
    // them.
    for (const auto& [key, combo] : rememberedLists())
        saveComboToSettings(settings, key, combo);
    TSettingsFile::commit(settings);
}
