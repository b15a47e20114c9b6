/*
 * Prints a report of thirty records with preview and, from a timer callback, checks that the
 * engine's event filter turns the preview back to page one and swallows the show event, while
 * other objects' events pass.
 */
#include "ReportTestSupport.h"
#include "TReportEngine.h"

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QShowEvent>
#include <QTimer>

#include <gtest/gtest.h>

using namespace reporttest;

// The preview dialog opens on the first page; the show event is consumed.
TEST(ReportPreview, OpensOnTheFirstPage)
{
    TReportEngine engine;
    TAnswers answers(engine, [](const QString&, int recNo, int) { return QString::number(recNo); });
    ASSERT_TRUE(engine.loadTemplateText(reports(page(band("MasterData", 100, label("rec [n]"))))));
    engine.recordCount = { 30 };
    int renderings = 0;
    QObject::connect(
        &engine, &TReportEngine::progress, [&](int page, int) { renderings += page == 0; });

    bool sawPreview = false;
    bool consumed = false;
    int currentPage = -1;
    // The timer is set before printReport because that call stays in the modal dialog's event
    // loop; the callback runs inside it, and its reject() lets the call return false.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        sawPreview = preview != nullptr;
        if (preview) {
            // Moves off the first page, so that a current page of 1 afterwards is the filter's
            // doing.
            preview->setCurrentPage(3);
            QShowEvent show;
            consumed = engine.eventFilter(preview, &show);
            currentPage = preview->currentPage();
        }
        dialog->reject();
    });
    // A cancelled preview printed nothing.
    EXPECT_FALSE(engine.printReport(true, false, QString()));
    EXPECT_TRUE(sawPreview);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(currentPage, 1);
    EXPECT_GE(renderings, 1);

    QObject other;
    QShowEvent show;
    EXPECT_FALSE(engine.eventFilter(&other, &show));
}
