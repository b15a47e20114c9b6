#pragma once

#include <QMainWindow>
#include <QString>

#include <exception>
#include <memory>

namespace Ui {
class MainWindow;
}

// The start screen: launcher with the quick-start forms and the recent
// studies. Its deferred start-up creates the one study store.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void resetStressForm();
    void resetEcgForm();
    void addRecentStudy(
        int id, const QString& studyDateTime, const QString& lastName, const QString& firstName);
    void removeRecentStudy(int id);
    void fillRecentStudies();
    void animateFrame(QWidget* frame);

signals:
    // A study chosen in the study browser, to be opened for review.
    void reviewRequested(int id);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void startup();
    void on_btnNewStudyStress_clicked();
    void on_btnNewStudyEcg_clicked();
    void on_btnOpenStudy_clicked();
    void on_btnClose_clicked();
    void on_btnOpenMore_clicked();
    void on_btnConfig_clicked();

private:
    void fillProtocolCombo();
    void updateEcgStart();
    void updateStressStart();
    // The fatal start-up text: the data folder and, where it can be told, why.
    QString storeFailureText(const QString& root, const std::exception& error) const;

    std::unique_ptr<Ui::MainWindow> m_ui;
};
