/*
 * Checks how TReportEngine evaluates template expressions, first by calling it directly and then
 * by rendering whole reports. In the direct tests, answers to bracketed references come from a
 * table filled by the test, and the result of evaluateField, isPrinting or applyHighlighting is
 * compared with a literal. The rendering tests build a template from band and label strings, load
 * it, set the record counts, print to a PDF in a temporary directory and read back its text or
 * pixels. Aggregates need a collecting pass before they are read, which the direct tests run
 * through collect() and the rendering tests leave to printToPdf.
 */
#include "ReportTestSupport.h"
#include "TReportEngine.h"

#include <QCoreApplication>
#include <QDate>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// An engine answering from a table of name -> values per record.
class Expressions : public ::testing::Test
{
protected:
    // A list shorter than the record count repeats its first value, so { "3" } answers 3 for
    // record 0 and for record 4 alike. A name that is not in the table yields an empty string,
    // because value(0) of an empty list is a default QString.
    QString answer(const QString& name, int recNo, int) const
    {
        const QStringList values = table.value(name);
        return recNo < values.size() ? values.at(recNo) : values.value(0);
    }

    // The parsed tree lives in the fixture's doc and each call replaces its content, so finish
    // with one element before asking for the next.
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
        // Back to the first record, so that what a test evaluates afterwards reads the first value
        // of each list and not the last one collected.
        engine.setRecord(0, 0);
    }

    QMap<QString, QStringList> table;
    TReportEngine engine;
    // Declared after table and engine because it is built from the engine and its callback reads
    // the table: members are constructed in this order and destroyed in reverse, so both outlive
    // it.
    TAnswers answers { engine,
        [this](const QString& name, int recNo, int page) { return answer(name, recNo, page); } };
    QDomDocument doc;
};

} // namespace

TEST_F(Expressions, ReferencesTagsAndPlainText)
{
    table = { { "a", { "left" } }, { "b", { "right" } } };
    EXPECT_EQ(engine.evaluateField(QDomNode(), "[a][b]", false, false, QString()), "leftright");
    // The requests list records the names in the order the engine asked for them: left to right,
    // once for each reference.
    EXPECT_EQ(answers.requests, (QStringList { "a", "b" }));
    // The number format is passed but must not touch text without tags. formatNumber itself would
    // turn text that is no number into 0.00, as the NumberFormats cases show.
    EXPECT_EQ(engine.evaluateField(QDomNode(), "no tags, 1234.5", false, false, "N# ###.##2"),
        "no tags, 1234.5");
    engine.setRecord(4, 0);
    EXPECT_EQ(engine.evaluateField(QDomNode(), "line <LineNo>", false, false, QString()), "line 5");
    EXPECT_EQ(engine.evaluateField(QDomNode(), "<Date>", false, false, QString()),
        QDate::currentDate().toString("dd.MM.yyyy"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
                    .match(engine.evaluateField(QDomNode(), "<Time>", false, false, QString()))
                    .hasMatch());
    // An unknown name gives an invalid variant, which a caller can tell apart from a variable that
    // is merely empty.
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
    // In "N# ###.##2" the character after the first # separates groups, the one after ### is the
    // decimal sign and the last digit is the number of decimals, so 1234.5 becomes "1 234.50". A
    // text that is no number formats as zero, while a format that is not recognised returns the
    // value as it came. Without decimals 1234.5 rounds up to 1 235.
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
    // Only the two ends are compared, since the character between the 1 and the 234 depends on the
    // platform.
    const QString french = TReportEngine::formatNumber("1234.5", "N# ###,##2");
    EXPECT_TRUE(french.startsWith('1') && french.endsWith("234,50")) << french.toStdString();
    // The French group separator is the platform's (a blank of some width),
    // never the German point nor the decimal comma.
    const QString grouped = TReportEngine::formatNumber("-1234567.891", "N# ###,##2");
    // Thirteen characters are "-1", a separator, "234", a separator, "567" and ",89", which puts
    // the separators at positions 2 and 6. The size is asserted first because the at() calls below
    // need those positions to exist.
    ASSERT_EQ(grouped.size(), 13) << grouped.toStdString();
    EXPECT_EQ(grouped.left(2), "-1");
    EXPECT_EQ(grouped.mid(3, 3), "234");
    EXPECT_EQ(grouped.mid(7, 3), "567");
    EXPECT_EQ(grouped.right(3), ",89");
    EXPECT_EQ(grouped.at(2), grouped.at(6));
    EXPECT_TRUE(grouped.at(2).isSpace())
        << QString::number(grouped.at(2).unicode(), 16).toStdString();
    EXPECT_EQ(TReportEngine::formatNumber("0.5", "N# ###,##1"), "0,5");
}

TEST_F(Expressions, ExpressionModeQuotesTextAndKeepsNumbers)
{
    struct Case
    {
        QString value;
        QString literal;
    };
    // The third argument of evaluateField selects expression mode, where an answer comes back as a
    // script literal ready to stand inside a larger expression. Numbers stay bare so that
    // arithmetic works; anything else, the empty answer included, is quoted, with quotes,
    // backslashes and line breaks escaped.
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
    // The script becomes 10 -(-5), which is 15. Without the parentheses the two minus signs would
    // meet and the script would not parse.
    EXPECT_EQ(engine.evaluateField(QDomNode(), "<10 -[x]>", false, false, QString()), "15");
    table["x"] = QStringList { "010" };
    // Adding 0 tells the possible readings apart: decimal gives 10, octal would give 8, and a
    // quoted text would give "0100".
    EXPECT_EQ(engine.evaluateField(QDomNode(), "<[x] + 0>", false, false, QString()), "10");
}

TEST_F(Expressions, AggregatesOverCollectedRecords)
{
    // The price of record 2 is deliberately empty. The quantity has a single value, which answer()
    // repeats for the other records.
    table = { { "price", { "10", "20.5", "", "30", "40" } }, { "qty", { "3" } } };
    collect("[price]", 5);
    collect("[price]", 5); // collecting twice keeps one entry per record
    // The record with the empty price has an entry too; it is left out later, when the functions
    // count and average.
    EXPECT_EQ(engine.aggregates().size(), 5);

    struct Case
    {
        const char* value;
        const char* format;
        QString expected;
    };
    // The four prices add up to 100.5, and 100.5 / 4 = 25.125 is shown as 25.13; dividing by all
    // five records would give 20.1. The function name also works in lower case, an average over
    // nothing collected is 0, and a script that does not parse puts its error message in place of
    // the value.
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
    // A missing attribute prints but an empty one does not, so the two must not be treated alike.
    // A plain number decides by being zero or not, whatever the flag holds. Conditions are scripts
    // without surrounding tags, so "<" and ">" are ordinary comparisons here.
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
        // The condition goes into XML, where a bare "&&", "<" or double quote would break the
        // attribute, hence the escaping. The parser undoes it before the engine reads the text.
        const QString attribute = c.printing
            ? QStringLiteral(" printing=\"%1\"").arg(QString(c.printing).toHtmlEscaped())
            : QString();
        EXPECT_EQ(engine.isPrinting(element("<b><f" + attribute + "/></b>").firstChildElement()),
            c.prints);
    }
}

TEST_F(Expressions, HighlightingSetsOnlyTheNamedProperties)
{
    // The condition comes first, then entries of the form property=?value:otherwise. Here bold
    // names both outcomes, while fontColor names only the one for a true condition.
    const QDomElement field = element(
        "<f fontItalic=\"1\" fontColor=\"rgba(0,0,0,255)\" backgroundColor=\"rgba(1,2,3,4)\" "
        "highlighting=\"[x] &gt; 5;;bold=?1:0;fontColor=?rgba(255,0,0,255)\"/>");
    table["x"] = QStringList { "7" };
    EXPECT_EQ(engine.applyHighlighting(field, 0).toInt(), 1);
    EXPECT_EQ(engine.applyHighlighting(field, 4).toString(), "rgba(255,0,0,255)");
    // With 3 the condition is false: bold takes its 0 after the colon, and fontColor, having no
    // second value, falls back to the field's own attribute.
    table["x"] = QStringList { "3" };
    EXPECT_EQ(engine.applyHighlighting(field, 0).toInt(), 0);
    EXPECT_EQ(engine.applyHighlighting(field, 4).toString(), "rgba(0,0,0,255)");
    // Properties the highlighting does not name come from the field's attributes, or are 0 where
    // the field has no such attribute.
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
    // Each text would change the meaning of a template if it were pasted in raw: a bracket ends a
    // reference, a quote or backslash ends or alters a literal, and <Page> looks like a tag.
    // U+2028 is in the list because older script standards treat it as a line end, which may not
    // occur inside a quoted literal.
    const QStringList hostile = { "]", "a'b\"c", "<b>x</b>", "Sum([price])", "back\\slash\\",
        "x] + 1 + [y", "'); while(true){} ('", "\\'; 1; '", "<Page>", "line\u2028break" };
    table["price"] = QStringList { "5" };
    // With a price collected, Sum([price]) has the real result 5, so an answer spelled that way
    // would show up as 5 if it were run instead of displayed.
    collect("[price]", 1);
    for (const QString& v : hostile) {
        SCOPED_TRACE(v.toStdString());
        table["v"] = QStringList { v };
        EXPECT_EQ(engine.evaluateField(QDomNode(), "[v]", false, false, QString()), v);
        EXPECT_EQ(engine.evaluateField(QDomNode(), "<[v]>", false, false, QString()), v);
        // The leading '' makes both plus signs join text, so the total 5 is appended to the value
        // rather than added to it.
        EXPECT_EQ(
            engine.evaluateField(QDomNode(), "<'' + [v] + Sum([price])>", false, false, QString()),
            v + "5");
        table["w"] = QStringList { v };
        // Comparing two references with the same answer is not enough, since both could be damaged
        // in the same way. The length check catches that; script strings and QString both count
        // UTF-16 units, so the numbers must agree.
        EXPECT_TRUE(
            engine.isPrinting(element("<b><f printing=\"[v] == [w] &amp;&amp; [v].length == "
                + QString::number(v.size()) + "\"/></b>")
                                  .firstChildElement()));
        const QDomElement field = element("<f fontColor=\"rgba(0,0,0,255)\" highlighting=\""
            + QString("[v] != '';fontColor=?rgba(255,0,0,255)").toHtmlEscaped() + "\"/>");
        EXPECT_EQ(engine.applyHighlighting(field, 4).toString(), "rgba(255,0,0,255)");
    }
}

// What one script does to the standard objects is gone for the next one, in
// tags, print conditions and highlighting alike: they share the engine.
TEST_F(Expressions, EveryScriptStartsFromPristineStandardObjects)
{
    struct Case
    {
        const char* change;
        const char* look;
        QString pristine;
    };
    // Each case has a script that alters a shared object, an expression that would reveal the
    // change, and the value expected if nothing remained. For instance, Math.abs(-2) would be 7
    // with the replaced function still in place, and RegExp.$1 would be "42" after the match.
    const Case cases[] = {
        { "Math.leak = 5", "typeof Math.leak", "undefined" },
        { "String.prototype.q = 'Q'", "typeof ''.q", "undefined" },
        { "Object.prototype.x = 1", "typeof Math.x", "undefined" },
        { "Math.abs = function () { return 7; }", "Math.abs(-2)", "2" },
        { "delete Math.floor", "typeof Math.floor", "function" },
        { "Array.prototype.push.call(Array.prototype, 9)", "Array.prototype.length", "0" },
        { "this.__proto__.g = 1", "typeof g", "undefined" }, // the global object's own
        { "/(\\d+)/.exec('x42')", "'=' + RegExp.$1", "=" }, // the last match
        { "Math = 0", "typeof Math", "object" },
        { "Number = eval; Number('Math.leak = 5')", "typeof Math.leak", "undefined" },
        { "var v = 1", "typeof v", "undefined" },
        { "__proto__ = null", "typeof Math", "object" }, // the scope's own prototype
    };
    table["x"] = QStringList { "1" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The trailing 'done' is the script's result, so the check below shows that the change ran
        // to its end and did not stop with an error, which would make the later looks meaningless.
        const QString change = QStringLiteral("<%1; 'done'>").arg(c.change);
        EXPECT_EQ(engine.evaluateField(QDomNode(), change, false, false, QString()), "done");
        // Read by a plain expression and by a script with a variable of its own.
        for (const QString& look : { QStringLiteral("<%1>").arg(c.look),
                 QStringLiteral("<var seen = %1; seen>").arg(c.look) })
            EXPECT_EQ(engine.evaluateField(QDomNode(), look, false, false, QString()), c.pristine)
                << look.toStdString();
        // The print condition makes the same change again and must still come out true through its
        // last statement, [x] == 1. The highlighting evaluated next is then the one that could see
        // what it left behind.
        EXPECT_TRUE(
            engine.isPrinting(element(QStringLiteral("<b><f printing=\"%1; [x] == 1\"/></b>")
                                          .arg(QString(c.change).toHtmlEscaped()))
                                  .firstChildElement()));
        // Loose equality lets one template serve all cases: a numeric result such as 2 or 0 equals
        // the quoted text it is compared with.
        const QDomElement field
            = element(QStringLiteral("<f highlighting=\"%1 == '%2';bold=?1:0\"/>")
                          .arg(QString(c.look).toHtmlEscaped(), c.pristine));
        EXPECT_EQ(engine.applyHighlighting(field, HighlightBold).toInt(), 1);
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
    // [x] == 1 holds, so && goes on to evaluate the endless function; a false left side would skip
    // it and the test would prove nothing. A stopped condition counts as false.
    EXPECT_FALSE(engine.isPrinting(
        element("<b><f printing=\"[x] == 1 &amp;&amp; (function(){ for(;;); })()\"/></b>")
            .firstChildElement()));
    // A generous bound for both evaluations together, meant to tell stopped scripts from endless
    // ones and not to measure the limit.
    EXPECT_LT(timer.elapsed(), 20000);
}

// Rendered reports, checked in the PDF.
class ExpressionRender : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Uses dir in its initializer, so dir has to stay declared before it. The directory removes
    // itself and the PDF when the fixture goes.
    QString pdf = dir.filePath("out.pdf");
    TReportEngine engine;
};

TEST_F(ExpressionRender, GroupsStartPagesAndNumberTheirLines)
{
    // Records of one department are not adjacent: A has records 0 and 2, B has 1, 4 and 5, C has
    // 3. A's amounts are units, B's tens and C's hundreds, so a record summed in the wrong group
    // shows in the digits of the subtotal.
    const QStringList dept = { "A", "B", "A", "C", "B", "B" };
    const QStringList amount = { "1", "10", "2", "100", "20", "30" };
    TAnswers answers(engine, [&](const QString& name, int recNo, int) {
        if (name == "dept")
            return dept.value(recNo);
        if (name == "amount")
            return amount.value(recNo);
        return QString("rec%1").arg(recNo);
    });
    // startNewPage gives each of the three groups its own page, and startNewNumeration restarts
    // LineNo at 1 in each. The same Sum([amount]) covers one group in the footer marked
    // showInGroup and all six records in the master footer: 3 + 60 + 100 = 163.
    const QString bands
        = band("DataGroupHeader", 50, label("group [dept]"),
              "groupingField=\"[dept]\" startNewPage=\"1\" startNewNumeration=\"1\"")
        + band("MasterData", 50, label("line <LineNo> [name] [amount]"))
        + band("DataGroupFooter", 50, label("subtotal <Sum([amount])>"), "showInGroup=\"1\"")
        + band("MasterFooter", 50, label("grand total <Sum([amount])>"));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(bands))));
    // One entry for each report page of the template, here a single page with six records.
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
    // The large bold digits leave enough solid pixels for the counts below even at 50 dpi. Record
    // 0 answers 150 and should turn red; record 1 answers 50 and keeps the default black.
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
        // Millimetres become pixel rows at 25.4 mm to the inch: 10 to 60 mm covers rows 19 to 117,
        // and 60 to 110 mm starts at row 118, so no row belongs to both records.
        for (int y = int(fromMm * 50 / 25.4); y < int(toMm * 50 / 25.4); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // The limits take only nearly pure red or black. Edge pixels blended with the
                // white paper have higher green and blue values and count as neither.
                if (red ? c.red() > 180 && c.green() < 80 && c.blue() < 80
                        : c.red() < 80 && c.green() < 80 && c.blue() < 80)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(count(10, 60, true), 50);
    // The zero counts matter as much as the others: they show that the colour chosen for one
    // record does not spill over to its neighbour.
    EXPECT_EQ(count(10, 60, false), 0);
    EXPECT_GT(count(60, 110, false), 50);
    EXPECT_EQ(count(60, 110, true), 0);
    EXPECT_TRUE(pdfText(pdf).contains("150"));
}

TEST_F(ExpressionRender, StudyTextRendersVerbatim)
{
    // The \\n is a backslash followed by the letter n, and it must reach the page as these two
    // characters, not as a line break.
    const QString hostile = "O'Brien \"]\" <b> Sum([x]) \\n";
    TAnswers answers(engine, [&](const QString&, int, int) { return hostile; });
    // The same answer passes through a plain reference, a script tag and a print condition. The
    // word "shown" appears only if the condition still parses with this text in it and finds it
    // not empty.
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

namespace {

// Gives the page's text without blank lines and with runs of spaces folded into one, so the
// comparisons depend on the words and their order and not on the layout.
QStringList pdfLines(const QString& pdf, int page)
{
    QStringList out;
    for (const QString& l : pdfText(pdf, page).split('\n'))
        if (!l.trimmed().isEmpty())
            out.append(l.simplified());
    return out;
}

} // namespace

// Two grouped report pages with the same records, then an ungrouped one: every
// total covers its own page or group, and the ungrouped page numbers from 1.
TEST_F(ExpressionRender, TotalsAndLineNumbersBelongToTheirOwnPage)
{
    // The fourth amount has no department because only the ungrouped page has a record 3. The
    // callback ignores the page, so both grouped pages get identical answers and must come out
    // identical.
    const QStringList dept = { "A", "B", "A" };
    const QStringList amount = { "1", "10", "2", "100" };
    TAnswers answers(engine, [&](const QString& name, int recNo, int) {
        return name == "dept" ? dept.value(recNo) : amount.value(recNo);
    });
    const QString grouped
        = band("DataGroupHeader", 50, label("group [dept]"), "groupingField=\"[dept]\"")
        + band("MasterData", 50, label("line <LineNo> [amount]"))
        + band("DataGroupFooter", 50, label("n=<Count([amount])> sum=<Sum([amount])>"),
            "showInGroup=\"1\"")
        + band("MasterFooter", 50, label("total <Sum([amount])>"));
    const QString plain = band("MasterData", 50, label("row <LineNo> [amount]"))
        + band("MasterFooter", 50, label("count <Count([amount])> avg <Avg([amount])>"));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(grouped) + page(grouped) + page(plain))));
    engine.recordCount = { 3, 3, 4 };
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    ASSERT_EQ(pdfPages(pdf), 3);
    const QStringList groupedPage = { "group A", "line 1 1", "line 2 2", "n=2 sum=3", "group B",
        "line 3 10", "n=1 sum=10", "total 13" };
    EXPECT_EQ(pdfLines(pdf, 1), groupedPage);
    // Had the first page's entries been kept, group A here would show n=4 sum=6 instead of n=2
    // sum=3.
    EXPECT_EQ(pdfLines(pdf, 2), groupedPage);
    // The four amounts make 113, and 113 / 4 = 28.25; entries left from the grouped pages would
    // change both the count and the average.
    EXPECT_EQ(pdfLines(pdf, 3),
        (QStringList { "row 1 1", "row 2 10", "row 3 2", "row 4 100", "count 4 avg 28.25" }));
}

// One script engine serves the whole rendering; each evaluation still starts
// from a clean scope, so nothing one field's script sets reaches another.
TEST_F(ExpressionRender, ScriptsShareNoValuesAcrossEvaluations)
{
    TAnswers answers(engine, [](const QString&, int recNo, int) { return QString::number(recNo); });
    // The left label writes to an undeclared variable, to names the engine provides and to
    // standard objects; the right label reads several of them back in the same row. As the two
    // stand side by side, their texts come out as one line.
    const QString bands = band("MasterData", 50,
        label("<leaked = [n]; Sum = 0; showInGroup = 1; Math.leak = 1; String.prototype.q = "
              "'Q'; 'set ' + leaked>",
            0, 0, 300)
            + label("seen [n] <typeof leaked> <Count([n])> <showInGroup> <typeof Math.leak> "
                    "<typeof ''.q>",
                300, 0, 450));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(bands))));
    engine.recordCount = { 3 };
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    // Count is 3 in each row since the answer "0" counts, unlike an empty one, and showInGroup
    // reads 0 although the left label set it to 1.
    EXPECT_EQ(pdfLines(pdf, 1),
        (QStringList { "set 0 seen 0 undefined 3 0 undefined undefined",
            "set 1 seen 1 undefined 3 0 undefined undefined",
            "set 2 seen 2 undefined 3 0 undefined undefined" }));
}

// A template whose script never ends: the limit is one budget for the whole
// rendering, and while the script runs nothing else of the program does.
TEST_F(ExpressionRender, AScriptThatNeverEndsStopsTheWholeReportWithinSeconds)
{
    TAnswers answers(engine, [](const QString&, int recNo, int) { return QString::number(recNo); });
    // The condition catches exceptions inside its own endless loop, so stopping it must not depend
    // on an error the script can swallow. [n] >= 0 is true for each record, which makes sure the
    // loop is reached.
    const QString bands = band("MasterData", 30,
        label("hidden [n]", 0, 0, 700, 30,
            "printing=\"[n] &gt;= 0 &amp;&amp; (function(){ for(;;) { try { while(true){} } "
            "catch (e) {} } })()\"")
            + label("rec [n] <(function(){ while(true){} })()>", 0, 0, 700, 30));
    ASSERT_TRUE(engine.loadTemplateText(reports(page(bands))));
    // Enough records to tell a shared budget from a limit per script: 3 s for each of 200 scripts
    // would be ten minutes for a single pass.
    engine.recordCount = { 100 };

    // A user's key press and a window's timer, both due before the rendering
    // starts: neither may run inside it.
    QWidget window;
    int keysDuringRendering = 0, timersDuringRendering = 0;
    int keys = 0, timers = 0;
    bool rendering = false;
    class TKeyCounter : public QObject
    {
    public:
        explicit TKeyCounter(std::function<void()> onKey)
            : m_onKey(std::move(onKey))
        {
        }
        // Returning false lets the event continue to the window; the filter only counts.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                m_onKey();
            return false;
        }

    private:
        std::function<void()> m_onKey;
    } counter([&] {
        ++keys;
        // Adds 1 only while the flag is set, so the total and the number that arrived during
        // rendering are kept apart.
        keysDuringRendering += rendering;
    });
    window.installEventFilter(&counter);
    // The event queue takes ownership of the posted event, which is why it is created with new and
    // not deleted here.
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
    QTimer::singleShot(0, [&] {
        ++timers;
        timersDuringRendering += rendering;
    });

    QElapsedTimer clock;
    clock.start();
    rendering = true;
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    rendering = false;
    EXPECT_LT(
        clock.elapsed(), 20000); // the budget is 3 s; 100 records x 2 passes used to take hours
    EXPECT_EQ(keysDuringRendering, 0);
    EXPECT_EQ(timersDuringRendering, 0);
    // Once the budget is spent the report still runs to its end: the first and the last record are
    // both printed, each with the error in place of its script's result.
    const QString text = pdfText(pdf, 1);
    EXPECT_TRUE(text.contains("rec 0 Error: script time limit exceeded")) << text.toStdString();
    EXPECT_FALSE(text.contains("hidden")); // a condition that fails to end fails
    EXPECT_TRUE(pdfText(pdf, pdfPages(pdf)).contains("rec 99 Error: script time limit exceeded"));

    // Delivers what was waiting. The counts of 1 prove that both events were really pending, so
    // the zeros above mean they were held back and not that they were missing.
    QCoreApplication::processEvents();
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(timers, 1);
}
