#include "ReportTestSupport.h"
#include "TReportEngine.h"

#include <QDate>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// An engine answering from a table of name -> values per record.
class Expressions : public ::testing::Test
{
protected:
    QString answer(const QString& name, int recNo, int) const
    {
        const QStringList values = table.value(name);
        return recNo < values.size() ? values.at(recNo) : values.value(0);
    }

    QDomElement element(const QString& xml)
    {
        doc.setContent(xml);
        return doc.documentElement();
    }

    // Evaluates for each record in turn, collecting, as the counting pass does.
    void collect(const QString& value, int records)
    {
        for (int r = 0; r < records; ++r) {
            engine.setRecord(r, 0);
            engine.evaluateField(QDomNode(), value, false, true, QString());
        }
        engine.setRecord(0, 0);
    }

    QMap<QString, QStringList> table;
    TReportEngine engine;
    TAnswers answers { engine,
        [this](const QString& name, int recNo, int page) { return answer(name, recNo, page); } };
    QDomDocument doc;
};

} // namespace

TEST_F(Expressions, ReferencesTagsAndPlainText)
{
    table = { { "a", { "left" } }, { "b", { "right" } } };
    EXPECT_EQ(engine.evaluateField(QDomNode(), "[a][b]", false, false, QString()), "leftright");
    EXPECT_EQ(answers.requests, (QStringList { "a", "b" }));
    EXPECT_EQ(engine.evaluateField(QDomNode(), "no tags, 1234.5", false, false, "N# ###.##2"),
        "no tags, 1234.5");
    engine.setRecord(4, 0);
    EXPECT_EQ(engine.evaluateField(QDomNode(), "line <LineNo>", false, false, QString()), "line 5");
    EXPECT_EQ(engine.evaluateField(QDomNode(), "<Date>", false, false, QString()),
        QDate::currentDate().toString("dd.MM.yyyy"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
                    .match(engine.evaluateField(QDomNode(), "<Time>", false, false, QString()))
                    .hasMatch());
    EXPECT_FALSE(engine.specialVariable("Other").isValid());
}

TEST(ReportFormat, NumberFormats)
{
    struct Case
    {
        const char* value;
        const char* format;
        QString expected;
    };
    const Case cases[] = {
        { "1234.5", "N# ###.##2", "1 234.50" },
        { "abc", "N# ###.##2", "0.00" },
        { "1234.5", "N#,###.##2", "1,234.50" },
        { "1234.5", "N#.###,##2", "1.234,50" },
        { "1234.5", "N# ###.##x", "1 235" }, // no digit: no decimals
        { "1234.5", "N#-###2", "1234.5" }, // unknown pattern
        { "1234.5", "", "1234.5" },
        { "1234.5", "X# ###.##2", "1234.5" },
        { "1234.5", "N", "1234.5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TReportEngine::formatNumber(c.value, c.format), c.expected);
    }
    const QString french = TReportEngine::formatNumber("1234.5", "N# ###,##2");
    EXPECT_TRUE(french.startsWith('1') && french.endsWith("234,50")) << french.toStdString();
}

TEST_F(Expressions, ExpressionModeQuotesTextAndKeepsNumbers)
{
    struct Case
    {
        QString value;
        QString literal;
    };
    const Case cases[] = {
        { "abc", "'abc'" },
        { "12.5", "12.5" },
        { "-5", "(-5)" }, // no "--5" after a minus
        { "010", "10" }, // decimal, never octal
        { "", "''" },
        { "it's a \\ path", "'it\\'s a \\\\ path'" },
        { "two\nlines", "'two\\nlines'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        table["x"] = QStringList { c.value };
        EXPECT_EQ(engine.evaluateField(QDomNode(), "[x]", true, false, QString()), c.literal);
    }
    table["x"] = QStringList { "-5" };
    engine.evaluateField(QDomNode(), "10 -[x]", true, false, QString());
    EXPECT_EQ(engine.evaluateField(QDomNode(), "<10 -[x]>", false, false, QString()), "15");
    table["x"] = QStringList { "010" };
    EXPECT_EQ(engine.evaluateField(QDomNode(), "<[x] + 0>", false, false, QString()), "10");
}

TEST_F(Expressions, AggregatesOverCollectedRecords)
{
    table = { { "price", { "10", "20.5", "", "30", "40" } }, { "qty", { "3" } } };
    collect("[price]", 5);
    collect("[price]", 5); // collecting twice keeps one entry per record
    EXPECT_EQ(engine.aggregates().size(), 5);

    struct Case
    {
        const char* value;
        const char* format;
        QString expected;
    };
    const Case cases[] = {
        { "<Sum([price])>", "", "100.5" },
        { "<Count([price])>", "", "4" }, // the empty answer does not count
        { "<avg([price])>", "N#,###.##2", "25.13" },
        { "<Avg([never])>", "", "0" },
        { "<[qty] * 2>", "", "6" },
        { "<Sum([price]) + [qty]>", "", "103.5" },
        { "Total: <Sum([price])> EUR", "", "Total: 100.5 EUR" },
        { "<Sum([price]) +>", "", "SyntaxError: Parse error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(engine.evaluateField(QDomNode(), c.value, false, false, c.format), c.expected);
    }
}

TEST_F(Expressions, PrintConditions)
{
    struct Case
    {
        const char* printing; // nullptr: no attribute
        QString flag;
        bool prints;
    };
    const Case cases[] = {
        { nullptr, "0", true }, { "", "0", false }, { "0", "1", false }, { "7", "0", true },
        { "[flag] == 1", "0", false }, { "[flag] == 1", "1", true },
        { "[flag] >= 2 && 2 <= [flag]", "3", true }, // "<" and ">" in one section: no tag
        { "[flag] >= 2 && 2 <= [flag]", "1", false }, { "[flag] == 'yes'", "yes", true },
        { "[flag] == 'yes'", "no", false },
        { "[flag] ==", "1", false }, // a broken script prints nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printing ? c.printing : "(none)");
        table["flag"] = QStringList { c.flag };
        const QString attribute = c.printing
            ? QStringLiteral(" printing=\"%1\"").arg(QString(c.printing).toHtmlEscaped())
            : QString();
        EXPECT_EQ(engine.isPrinting(element("<b><f" + attribute + "/></b>").firstChildElement()),
            c.prints);
    }
}

TEST_F(Expressions, HighlightingSetsOnlyTheNamedProperties)
{
    const QDomElement field = element(
        "<f fontItalic=\"1\" fontColor=\"rgba(0,0,0,255)\" backgroundColor=\"rgba(1,2,3,4)\" "
        "highlighting=\"[x] &gt; 5;;bold=?1:0;fontColor=?rgba(255,0,0,255)\"/>");
    table["x"] = QStringList { "7" };
    EXPECT_EQ(engine.applyHighlighting(field, 0).toInt(), 1);
    EXPECT_EQ(engine.applyHighlighting(field, 4).toString(), "rgba(255,0,0,255)");
    table["x"] = QStringList { "3" };
    EXPECT_EQ(engine.applyHighlighting(field, 0).toInt(), 0);
    EXPECT_EQ(engine.applyHighlighting(field, 4).toString(), "rgba(0,0,0,255)");
    EXPECT_EQ(engine.applyHighlighting(field, 1).toInt(), 1);
    EXPECT_EQ(engine.applyHighlighting(field, 2).toInt(), 0);
    EXPECT_EQ(engine.applyHighlighting(field, 3).toInt(), 0);
    EXPECT_EQ(engine.applyHighlighting(field, 5).toString(), "rgba(1,2,3,4)");
    EXPECT_EQ(engine.applyHighlighting(element("<f fontBold=\"1\"/>"), 0).toInt(), 1);
}

// Study and patient texts are outside input: they must show as typed and
// never run as script, wherever a template puts them.
TEST_F(Expressions, ValuesAreNeverScript)
{
    const QStringList hostile = { "]", "a'b\"c", "<b>x</b>", "Sum([price])", "back\\slash\\",
        "x] + 1 + [y", "'); while(true){} ('", "\\'; 1; '", "<Page>", "line\u2028break" };
    table["price"] = QStringList { "5" };
    collect("[price]", 1);
    for (const QString& v : hostile) {
        SCOPED_TRACE(v.toStdString());
        table["v"] = QStringList { v };
        EXPECT_EQ(engine.evaluateField(QDomNode(), "[v]", false, false, QString()), v);
        EXPECT_EQ(engine.evaluateField(QDomNode(), "<[v]>", false, false, QString()), v);
        EXPECT_EQ(
            engine.evaluateField(QDomNode(), "<'' + [v] + Sum([price])>", false, false, QString()),
            v + "5");
        table["w"] = QStringList { v };
        EXPECT_TRUE(
            engine.isPrinting(element("<b><f printing=\"[v] == [w] &amp;&amp; [v].length == "
                + QString::number(v.size()) + "\"/></b>")
                                  .firstChildElement()));
        const QDomElement field = element("<f fontColor=\"rgba(0,0,0,255)\" highlighting=\""
            + QString("[v] != '';fontColor=?rgba(255,0,0,255)").toHtmlEscaped() + "\"/>");
        EXPECT_EQ(engine.applyHighlighting(field, 4).toString(), "rgba(255,0,0,255)");
    }
}

TEST_F(Expressions, ScriptsThatNeverEndAreStopped)
{
    table["x"] = QStringList { "1" };
    QElapsedTimer timer;
    timer.start();
    const QString text = engine.evaluateField(
        QDomNode(), "<(function(){ while(true){} })()>", false, false, QString());
    EXPECT_TRUE(text.contains("time limit")) << text.toStdString();
    EXPECT_FALSE(engine.isPrinting(
        element("<b><f printing=\"[x] == 1 &amp;&amp; (function(){ for(;;); })()\"/></b>")
            .firstChildElement()));
    EXPECT_LT(timer.elapsed(), 20000);
}

// Rendered reports, checked in the PDF.
class ExpressionRender : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString pdf = dir.filePath("out.pdf");
    TReportEngine engine;
};

TEST_F(ExpressionRender, GroupsStartPagesAndNumberTheirLines)
{
    const QStringList dept = { "A", "B", "A", "C", "B", "B" };
    const QStringList amount = { "1", "10", "2", "100", "20", "30" };
    TAnswers answers(engine, [&](const QString& name, int recNo, int) {
        if (name == "dept")
            return dept.value(recNo);
        if (name == "amount")
            return amount.value(recNo);
        return QString("rec%1").arg(recNo);
    });
    const QString bands
        = band("DataGroupHeader", 50, label("group [dept]"),
              "groupingField=\"[dept]\" startNewPage=\"1\" startNewNumeration=\"1\"")
        + band("MasterData", 50, label("line <LineNo> [name] [amount]"))
        + band("DataGroupFooter", 50, label("subtotal <Sum([amount])>"), "showInGroup=\"1\"")
        + band("MasterFooter", 50, label("grand total <Sum([amount])>"));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(bands))));
    engine.recordCount = { 6 };
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    ASSERT_EQ(pdfPages(pdf), 3);
    auto lines = [&](int p) {
        QStringList out;
        for (const QString& l : pdfText(pdf, p).split('\n'))
            if (!l.trimmed().isEmpty())
                out.append(l.simplified());
        return out;
    };
    EXPECT_EQ(
        lines(1), (QStringList { "group A", "line 1 rec0 1", "line 2 rec2 2", "subtotal 3" }));
    EXPECT_EQ(lines(2),
        (QStringList {
            "group B", "line 1 rec1 10", "line 2 rec4 20", "line 3 rec5 30", "subtotal 60" }));
    EXPECT_EQ(lines(3),
        (QStringList { "group C", "line 1 rec3 100", "subtotal 100", "grand total 163" }));
}

TEST_F(ExpressionRender, HighlightingTurnsLargeValuesRed)
{
    TAnswers answers(
        engine, [](const QString&, int recNo, int) { return recNo == 0 ? "150" : "50"; });
    const QString bands = band("MasterData", 200,
        label("[v]", 0, 0, 700, 200,
            "fontSize=\"60\" fontBold=\"1\" highlighting=\"[v] &gt; "
            "100;fontColor=?rgba(255,0,0,255)\""));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(bands))));
    engine.recordCount = { 2 };
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    const QImage image = pdfImage(pdf, 1);
    ASSERT_FALSE(image.isNull());
    // Rows of the two records at 50 dpi: 10 mm margin, then 50 mm each.
    auto count = [&](int fromMm, int toMm, bool red) {
        int n = 0;
        for (int y = int(fromMm * 50 / 25.4); y < int(toMm * 50 / 25.4); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                if (red ? c.red() > 180 && c.green() < 80 && c.blue() < 80
                        : c.red() < 80 && c.green() < 80 && c.blue() < 80)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(count(10, 60, true), 50);
    EXPECT_EQ(count(10, 60, false), 0);
    EXPECT_GT(count(60, 110, false), 50);
    EXPECT_EQ(count(60, 110, true), 0);
    EXPECT_TRUE(pdfText(pdf).contains("150"));
}

TEST_F(ExpressionRender, StudyTextRendersVerbatim)
{
    const QString hostile = "O'Brien \"]\" <b> Sum([x]) \\n";
    TAnswers answers(engine, [&](const QString&, int, int) { return hostile; });
    const QString bands = band("ReportTitle", 300,
        label("Patient: [name]", 0, 0) + label("<'Name: ' + [name]>", 0, 50)
            + label("shown", 0, 100, 700, 40, "printing=\"[name] != ''\""));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(bands))));
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Patient: " + hostile)) << text.toStdString();
    EXPECT_TRUE(text.contains("Name: " + hostile));
    EXPECT_TRUE(text.contains("shown"));
}
