/*
 * Shows an image file scaled into a label, or a text in its place, and leaves the warning to the
 * event loop.
 */
#include "TImagePreview.h"

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

void showImagePreview(QWidget* dialog, QLabel* preview, const QString& fileName,
    const QString& noneText, const QString& warningTitle, const QString& warningText)
{
    const QImage image = fileName.isEmpty() ? QImage() : QImage(fileName);
    if (!image.isNull()) {
        preview->setPixmap(QPixmap::fromImage(image.scaled(
            preview->width(), preview->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return;
    }
    preview->setText(noneText);
    if (fileName.isEmpty())
        return;
    // With dialog as context the call is dropped if the dialog is destroyed first. The strings are
    // captured by value to outlive this call.
    QTimer::singleShot(0, dialog, [dialog, warningTitle, warningText] {
        QMessageBox::warning(dialog, warningTitle, warningText);
    });
}
