/*
 * Runs the report-render program as a separate process on a template and a JSON file written to a
 * temporary folder, then examines its exit code, its output and the PDF. The same three paths
 * serve the full run, the run with a page range and the failing runs, so each successful run
 * replaces the PDF of the one before.
 */
#include "ReportTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace reporttest;

// The development harness: values from JSON, test patterns in the drawing slots.
TEST(ReportRenderTool, RendersTemplateWithJsonValues)
{
    const QString tool = QStringLiteral(BUILD_ROOT "/tools/report-render/report-render");
    if (!QFile::exists(tool))
        GTEST_SKIP() << "report-render is not built";
    QTemporaryDir dir;
    // The file object is local, so it is closed and its content flushed before the path is handed
    // to the tool.
    auto write = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return f.fileName();
    };
    // Header and footer take 240 of the 1108 usable units. The remaining 868 hold 8 records of
    // 100, so 40 records need 5 pages.
    const QString bands = band("PageHeader", 200,
                              label("Patient [patient]")
                                  + field("type=\"labelImage\" left=\"0\" top=\"50\" width=\"300\" "
                                          "height=\"140\" value=\"[trace]\""))
        + band("MasterData", 100, label("rec [n]"))
        + band("PageFooter", 40, label("Pág. <Page> de <TotalPages>"));
    const QString xml = write("t.xml", reports(page(bands)));
    QString records;
    for (int i = 1; i <= 40; ++i)
        records += QStringLiteral("%1{\"n\": %2}").arg(i > 1 ? "," : "").arg(i);
    const QString values
        = write("v.json", "{\"values\": {\"patient\": \"Núñez\"}, \"records\": [" + records + "]}");
    const QString pdf = dir.filePath("out.pdf");

    const TRunResult all = run(tool, { xml, values, pdf });
    ASSERT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out.trimmed(), "5 pages");
    EXPECT_EQ(pdfPages(pdf), 5);
    EXPECT_TRUE(pdfText(pdf, 1).contains(QString::fromUtf8("Patient Núñez")));
    // The slot's name appears as text because the tool draws a test pattern there.
    EXPECT_TRUE(pdfText(pdf, 1).contains("trace"));

    ASSERT_EQ(run(tool, { xml, values, pdf, "--from", "2", "--to", "3" }).exitCode, 0);
    ASSERT_EQ(pdfPages(pdf), 2);
    // The first page of the shortened PDF keeps its number and total from the whole report.
    EXPECT_TRUE(pdfText(pdf, 1).contains(QString::fromUtf8("Pág. 2 de 5")));

    // A missing argument gives 2; an output that cannot be written or values that cannot be parsed
    // give 1.
    EXPECT_EQ(run(tool, { xml, values }).exitCode, 2);
    EXPECT_EQ(run(tool, { xml, values, dir.filePath("no/such/dir/out.pdf") }).exitCode, 1);
    EXPECT_EQ(run(tool, { xml, write("bad.json", "{"), pdf }).exitCode, 1);
}
