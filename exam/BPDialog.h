#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class BPDialog;
}

// One blood-pressure reading, systolic over diastolic, typed during a stress
// test, and whether the stage's page is to be printed. Stores nothing in the
// study; remembers only its print box. Its own reaction to accepted is
// connected first, so a caller's handler of accepted already finds the values.
class BPDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxSystolic = 300; // mmHg; above it is a typing slip

    BPDialog(QString stageText, QWidget* parent);
    ~BPDialog() override;

    int systolic = 0; // mmHg, 0 until accepted
    int diastolic = 0; // mmHg, 0 until accepted
    bool printRequested = false; // the print box when accepted

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_txtSBP_returnPressed();
    void on_txtSBP_textChanged(const QString& text);
    void on_txtDBP_textChanged(const QString& text);
    void on_BPDialog_accepted();

private:
    void validate();

    std::unique_ptr<Ui::BPDialog> m_ui;
};
