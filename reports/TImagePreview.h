#pragma once

class QLabel;
class QString;
class QWidget;

// The header logo and signature previews of the report and configuration
// dialogs: the image scaled into the label, or noneText without one. A named
// file that is not an image shows noneText too and is warned about from a
// zero-delay timer, once the dialog is on screen.
void showImagePreview(QWidget* dialog, QLabel* preview, const QString& fileName,
    const QString& noneText, const QString& warningTitle, const QString& warningText);
