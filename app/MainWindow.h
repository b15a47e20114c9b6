#pragma once

#include "TStudyInfo.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QTreeWidgetItem;
class TAcqDevice;
class TEquipmentDriver;
class TProtocol;
class TStudy;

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

    // Starting an examination. Each returns whether its monitor window opened;
    // a failure has been shown and left nothing behind.
    bool startEcgStudy(TStudyInfo info);
    bool startStressStudy(TStudyInfo& info);
    // Throws std::exception (the demo file missing, no USB unit found).
    std::unique_ptr<TAcqDevice> createAcqDriver(bool tiltTestMask);
    std::unique_ptr<TEquipmentDriver> createEquipmentDriver(const TProtocol& protocol);

    void exportStudy(int id, const QString& folder);
    void openStudy(int id);

    // Test seam for the windows that others build: empty functions restore
    // the built-in factories of TExamWindowFactory.h.
    using TStressMonitorFactory
        = std::function<QWidget*(TAcqDevice*, TStudy*, TProtocol*, TEquipmentDriver*)>;
    using TReviewWindowFactory = std::function<QWidget*(TStudy*)>;
    static void setWindowFactories(
        TStressMonitorFactory stressMonitor, TReviewWindowFactory review);

    // Makes the settings file private and has every window's settings write
    // that fails warn the user (once, until one succeeds). The window does it
    // when built; the program has no windows without it.
    static void protectSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void startup();
    void on_btnNewStudyStress_clicked();
    void on_btnNewStudyEcg_clicked();
    void on_btnOpenStudy_clicked();
    void on_btnClose_clicked();
    void on_btnOpenMore_clicked();
    void on_btnOpenOK_clicked();
    void on_treeStudies_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_btnConfig_clicked();
    void on_btnStartEcg_clicked();
    void on_btnStartStress_clicked();
    void on_btnMoreEcg_clicked();
    void on_btnMoreStress_clicked();

private:
    struct TEcgRun;
    struct TStressRun;

    void fillProtocolCombo();
    TStudyInfo ecgFormInfo(bool quickStart) const;
    TStudyInfo stressFormInfo(bool quickStart) const;
    void onEcgStudyFinished(const std::shared_ptr<TEcgRun>& run);
    void onStressStudyFinished(const std::shared_ptr<TStressRun>& run);
    // After an examination or a review: offers a retry while the store fails,
    // then closes the study whatever the outcome. False when it stayed unsaved.
    bool saveAndCloseStudy(TStudy* study);
    // A study whose examination could not start: no empty study stays behind,
    // unless the store refuses the delete.
    void discardStudy(TStudy* study);
    // False, with the store's reason shown, when the study stays in the store.
    bool deleteStoredStudy(int id);
    void exportOrOpen(int id, const char* folderKey);
    void showError(const QString& text);
    void updateEcgStart();
    void updateStressStart();
    // The fatal start-up text: the data folder and, where it can be told, why.
    QString storeFailureText(const QString& root, const std::exception& error) const;

    std::unique_ptr<Ui::MainWindow> m_ui;
    // The open monitor window: it reads a device that its end handler owns.
    QPointer<QWidget> m_monitor;
};

// The tilt test: 600 s rest, then 12 recovery stages of 180 s. Built fresh for
// every tilt test, never stored.
void makeTiltTestProtocol(TProtocol& protocol);
