#pragma once

#include <QString>

class QSettings;

// The report header and signature: six keys of the "ReportDialog" group that
// the report dialog and the configuration dialog both edit, on forms whose
// fields have the same names.
struct TReportHeaderSettings
{
    QString logoFile;
    QString title;
    QString info;
    QString signatureFile;
    QString signatureName;
    QString signatureLicense;

    static TReportHeaderSettings load();
    void save(QSettings& settings) const; // the caller commits

    // The four text fields of a form (the images have previews of their own).
    template <class Form> void showIn(Form& form) const
    {
        form.txtHeaderTitle->setText(title);
        form.txtHeaderInfo->setPlainText(info);
        form.txtSignatureName->setText(signatureName);
        form.txtSignatureLicense->setText(signatureLicense);
    }
    template <class Form>
    static TReportHeaderSettings fromForm(
        const Form& form, const QString& logoFile, const QString& signatureFile)
    {
        return { logoFile, form.txtHeaderTitle->text(), form.txtHeaderInfo->toPlainText(),
            signatureFile, form.txtSignatureName->text(), form.txtSignatureLicense->text() };
    }
};
