#pragma once

#include "ESCPPrinter.h"
#include "ReportDialog.h"
#include "TReportPrinter.h"
#include "TReportStudyKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>

// Answers every message box with OK and keeps "title|text" of each.
class TMessageCatcher : public QObject
{
public:
    TMessageCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    seen << box->windowTitle() + "|" + box->text();
                    box->accept();
                }
            }
        });
        m_timer.start(10);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

// The report dialog over a study of its own store, with the strip printer's
// pauses off and the printer, port lister and store put back afterwards.
class TReportDialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ESCPPrinter::setDefaultTiming(0, 0, 1000);
        registerReportResources();
    }
    void TearDown() override
    {
        ESCPPrinter::setDefaultTiming(ESCPPrinter::DefaultBandPauseMs,
            ESCPPrinter::DefaultFinalPauseMs, ESCPPrinter::DefaultWriteTimeoutMs);
        ReportDialog::setPortLister({});
        setReportPrinter({});
        studyStorage = nullptr;
    }

    std::unique_ptr<TReportStudyKit> kit(const char* type = "ECG", int seconds = 12)
    {
        auto k = std::make_unique<TReportStudyKit>(type, "Pérez", "María", seconds);
        studyStorage = k->store.get();
        return k;
    }

    template <class T> static T* field(ReportDialog& dialog, const char* name)
    {
        T* w = dialog.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Create, as the user clicks it, on a dialog that is on screen.
    static void create(ReportDialog& dialog)
    {
        dialog.show();
        QTest::mouseClick(field<QPushButton>(dialog, "btnCreate"), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    static QString reportFile(TReportStudyKit& k)
    {
        return k.dir.filePath("root/reports/")
            + QString::fromUtf8(k.study->property("baseFilename")) + ".pdf";
    }
};
