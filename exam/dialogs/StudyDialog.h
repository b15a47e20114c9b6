#pragma once

#include "TStudyInfo.h"

#include <QDate>
#include <QDialog>

#include <memory>
#include <utility>
#include <vector>

class QComboBox;

namespace Ui {
class StudyDialog;
}

// The full patient and study data of one study, on four pages. Works on its
// own copy of the record; the caller takes it back with studyInfo() after
// exec() returned Accepted. Reads the store (protocols, risk factors, the
// newest study for "Repeat patient") but never writes it.
class StudyDialog : public QDialog
{
    Q_OBJECT

public:
    StudyDialog(QWidget* parent, TStudyInfo info);
    ~StudyDialog() override;

    TStudyInfo studyInfo() const { return m_info; }

    // "d/M/yyyy" as translated; a two-digit year is 20YY when YY is not after
    // the current year's last two digits, else 19YY. Invalid when unreadable.
    static QDate parseBirthDate(const QString& text);

private slots:
    void on_listCategory_currentRowChanged(int row);
    void on_txtWeight_textEdited(const QString& text);
    void on_txtHeight_textEdited(const QString& text);
    void on_txtBirthDate_textEdited(const QString& text);
    void on_txtAge_textEdited(const QString& text);
    void on_StudyDialog_accepted();
    void on_numSubmaxPercent_valueChanged(int value);
    void on_cboSex_currentIndexChanged(int index);
    void on_btnProtocols_clicked();
    void on_btnRepeat_clicked();

private:
    bool isEcg() const { return m_info.studyType == "ECG"; }
    void buildRiskFactorRows();
    std::vector<std::pair<QString, QComboBox*>> rememberedLists() const;
    void loadLists();
    void loadRecord(const TStudyInfo& info);
    void updateBmi();
    void updateTrainingZone();
    bool validate();

    std::unique_ptr<Ui::StudyDialog> m_ui;
    TStudyInfo m_info;
    bool m_isNew;
};
