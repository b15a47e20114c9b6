/*
 * Copies the report's header and signature texts between a plain record and persistent settings; a
 * key that was never stored loads as an empty string.
 */
#include "TReportHeaderSettings.h"

#include <QSettings>

TReportHeaderSettings TReportHeaderSettings::load()
{
    QSettings settings;
    // The list fills the members by position, so its order must follow their declaration in the
    // struct.
    return { settings.value("ReportDialog/HeaderLogoFilename").toString(),
        settings.value("ReportDialog/HeaderTitle").toString(),
        settings.value("ReportDialog/HeaderInfo").toString(),
        settings.value("ReportDialog/SignatureFilename").toString(),
        settings.value("ReportDialog/SignatureName").toString(),
        settings.value("ReportDialog/SignatureLicense").toString() };
}

void TReportHeaderSettings::save(QSettings& settings) const
{
    settings.setValue("ReportDialog/HeaderLogoFilename", logoFile);
    settings.setValue("ReportDialog/HeaderTitle", title);
    settings.setValue("ReportDialog/HeaderInfo", info);
    settings.setValue("ReportDialog/SignatureFilename", signatureFile);
    settings.setValue("ReportDialog/SignatureName", signatureName);
    settings.setValue("ReportDialog/SignatureLicense", signatureLicense);
}
