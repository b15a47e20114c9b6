/*
 * Sends a report to a printer, a preview dialog or a PDF file, all through the same render method.
 * Printer and preview pass through printPreview, which takes the page range from the printer,
 * while a PDF is rendered in full. During a preview the engine also filters the events of the
 * preview widget, to open it on its first page. Only the PDF path leaves an error text in
 * m_outputError.
 */
#include "Chart.h"
#include "TBoundedScript.h"
#include "TReportEngine.h"
#include "TReportEngineSupport.h"
#include "TReportFile.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPicture>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QThread>
#include <QTime>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

// What a high-resolution QPrinter gives a PDF.
constexpr int kPdfResolution = 1200;

} // namespace

bool TReportEngine::printReport(bool fitToWidth, bool direct, const QString& printerName)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.isEmpty()) {
        printer.setPrinterName(printerName);
        // A name the system does not know falls back to the default printer instead of failing.
        if (!printer.isValid())
            printer.setPrinterName(QPrinterInfo::defaultPrinterName());
    }
    // Prints without a dialog, and the result then tells whether the rendering ran.
    if (direct)
        return printPreview(&printer);
    // The preview is a dialog: only the GUI thread of a widget application may show it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    QPrintPreviewDialog dialog(&printer, nullptr, Qt::Window);
    QPrintPreviewWidget* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (fitToWidth && preview)
        preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    // The dialog asks for its pages through this signal, and the direct call finishes them before
    // the dialog goes on.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &TReportEngine::printPreview,
        Qt::DirectConnection);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog.setGeometry(QRect(QPoint(5, 30), QPoint(area.right() - 6, area.bottom() - 6)));
    }
    m_previewWidget = preview;
    m_previewActions.clear();
    const QList<QAction*> actions = dialog.findChildren<QAction*>();
    for (QAction* a : actions)
        m_previewActions.append(a);
    dialog.addActions(actions);
    // The filter has to be in place before exec, or it would miss the first Show event.
    if (preview)
        preview->installEventFilter(this);
    return dialog.exec() == QDialog::Accepted;
}

bool TReportEngine::eventFilter(QObject* watched, QEvent* event)
{
    if (m_previewWidget && watched == m_previewWidget && event->type() == QEvent::Show) {
        // The actions are found by their English label; setting the page below does not depend on
        // that text.
        for (const QPointer<QAction>& a : qAsConst(m_previewActions))
            if (a && a->text().contains(QLatin1String("Previous page"), Qt::CaseInsensitive))
                a->trigger();
        // Preview pages count from 1; page 0 would be ignored.
        if (auto* preview = qobject_cast<QPrintPreviewWidget*>(watched))
            preview->setCurrentPage(1);
        // The event is reported as handled, so the widget does not receive it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TReportEngine::printToPdf(const QString& fileName, bool open, TReportFile::Access access)
{
    m_outputError.clear();
    // Rendered into a checked temporary: QPrinter writes its file itself and
    // never says whether the disk took it.
    TReportFile file(fileName, access);
    bool ok = false;
    if (QIODevice* device = file.open()) {
        // The writer lives only in this block, so it is gone before the file is committed.
        QPdfWriter writer(device);
        writer.setResolution(kPdfResolution);
        // A range of 0 to 0 takes in every page, as inRange treats an end of 0 as open.
        ok = render(&writer, kPdfResolution, 0, 0);
        if (!ok)
            m_outputError = tr("the report could not be laid out on its pages");
    } else {
        m_outputError = file.errorString();
    }
    // The commit is reached only after a complete rendering, and its own failure also turns the
    // result to false.
    if (ok && !file.commit()) {
        ok = false;
        m_outputError = file.errorString();
    }
    // The file is opened only once it has been committed under its final name.
    if (ok && open)
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    return ok;
}
