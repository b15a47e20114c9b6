/*
 * Turns the text of template fields into output. A value is cut into sections: bracketed
 * references are fetched through the setValue signal, angle-bracket tags are replaced or run as
 * scripts, and evaluateField joins the results. In expression mode the same path builds script
 * source instead, which isPrinting and applyHighlighting then run. Totals take two steps: a
 * collecting pass must have put values into m_aggregates before a script's Sum reads them through
 * aggregate. The scripts go through runScript and share one evaluator.
 */
#include "Chart.h"
#include "TBoundedScript.h"
#include "TReportEngine.h"
#include "TReportEngineSupport.h"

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

using reportsupport::intAttribute;
using reportsupport::kField;
using reportsupport::quoteLiteral;
using reportsupport::readsAsNumber;

namespace {

// A number as the script reads it: "010" is ten, not octal, and "-5" stays
// one operand after a minus.
QString numberLiteral(double d)
{
    // QString::number would write "nan" and "inf" for these two, which a script would read as
    // unknown names.
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("(-Infinity)");
    // The shortest digits that read back as the same double, so 0.1 stays 0.1 and no precision is
    // lost on the way into the script.
    const QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // Without the brackets "3 -[x]" with x at -5 would read "3 --5", a decrement.
    return d < 0 ? QLatin1Char('(') + text + QLatin1Char(')') : text;
}

// Cuts a value at its references and tags: "Age: [age] y" gives "Age: ", "[age]" and " y". With
// exp, angle brackets are comparisons and stay in the surrounding text. Joined again, the sections
// give back the value unchanged.
QStringList splitSections(const QString& value, bool exp)
{
    QStringList sections;
    QString current;
    bool inTag = false;
    auto close = [&] {
        // Adjacent references such as "[a][b]" would otherwise leave an empty section between
        // them.
        if (!current.isEmpty())
            sections.append(current);
        current.clear();
    };
    for (const QChar c : value) {
        const bool bracket = c == QLatin1Char('[') || c == QLatin1Char(']');
        const bool angle = c == QLatin1Char('<') || c == QLatin1Char('>');
        if (!bracket && !angle) {
            current += c;
        } else if (inTag && !angle) {
            // Square brackets inside a tag don't split it, so "<Sum([x])>" reaches
            // evaluateScriptTag in one piece.
            current += c;
        } else if (bracket) {
            if (c == QLatin1Char('[')) {
                close();
                current = c;
            } else {
                // A "]" without its "[" ends a section too; evaluateField finds no "[" in it and
                // keeps it as text.
                current += c;
                close();
            }
        } else if (exp) {
            current += c;
        } else if (c == QLatin1Char('<')) {
            // A "<" within an unfinished tag starts a new one: "<a<b>" gives "<a" and "<b>".
            close();
            inTag = true;
            current = c;
        } else {
            inTag = false;
            current += c;
            close();
        }
    }
    // Text after the last bracket, or a tag never closed, is still waiting in current.
    close();
    return sections;
}

} // namespace

// The answer comes back through the signal's value argument, so the receiver has to fill it before
// emit returns. A value left unset gives an empty string.
QString TReportEngine::fieldValue(const QString& name)
{
    QString paramName = name;
    paramName.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    QVariant value;
    int recNo = m_recNo; // a receiver's change of the record is discarded
    emit setValue(recNo, paramName, value, m_reportPage);
    return value.isValid() ? value.toString() : QString();
}

// An unknown name gives an invalid variant, which turns into an empty string.
QVariant TReportEngine::specialVariable(const QString& name) const
{
    if (name == "Date")
        return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (name == "Time")
        return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // Records count from 0, so outside a group the first line is 1; inside a group m_lineNo takes
    // over.
    if (name == "LineNo")
        return m_groupValues.isEmpty() ? m_recNo + 1 : m_lineNo;
    return QVariant();
}

// A format is "N", a pattern and one digit for the decimals: "N#,###.##2" splits into "#,###.##"
// and 2, and turns 1234.5 into "1,234.50". A format without the "N" or with another pattern gives
// the value back unchanged.
QString TReportEngine::formatNumber(const QString& value, const QString& format)
{
    if (format.isEmpty() || !format.startsWith(QLatin1Char('N')))
        return value;
    const QChar last = format.at(format.size() - 1);
    const int decimals = last.isDigit() ? last.digitValue() : 0;
    const QString pattern = format.size() >= 2 ? format.mid(1, format.size() - 2) : QString();
    bool ok = false;
    double number = value.toDouble(&ok);
    // With a known pattern, text that is no number is shown as zero: an empty value with two
    // decimals gives "0.00".
    if (!ok)
        number = 0;
    if (pattern == "# ###.##" || pattern == "#,###.##") {
        QLocale c(QLocale::C);
        // The C locale leaves out group separators by default; these options switch them on.
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        QString text = c.toString(number, 'f', decimals);
        if (pattern == "# ###.##")
            text.replace(QLatin1Char(','), QLatin1Char(' '));
        return text;
    }
    if (pattern == "# ###,##")
        return QLocale(QLocale::French, QLocale::France).toString(number, 'f', decimals);
    // The locale supplies both separators: 1234.5 with two decimals gives "1.234,50".
    if (pattern == "#.###,##")
        return QLocale(QLocale::German, QLocale::Germany).toString(number, 'f', decimals);
    return value;
}

// Used where a value is pasted into script source. A number goes in bare, so that comparisons are
// numeric; other text becomes a quoted string.
QString TReportEngine::scriptLiteral(const QString& value) const
{
    double number = 0;
    if (readsAsNumber(value, &number))
        return numberLiteral(number);
    return quoteLiteral(value);
}

// The clock is read only for a text that shows it: it costs a look at the
// time zone each time.
void TReportEngine::replaceSpecialTags(QString& text) const
{
    if (!text.contains(QLatin1Char('<')))
        return; // plain text and references, most sections
    // A replaced tag leaves no "<" behind, so evaluateField takes the text as finished. A tag
    // unknown here keeps its brackets and goes on to the script.
    if (text.contains(QLatin1String("<Date>")))
        text.replace(QStringLiteral("<Date>"), specialVariable(QStringLiteral("Date")).toString());
    if (text.contains(QLatin1String("<Time>")))
        text.replace(
            QStringLiteral("<Time>"), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    if (text.contains(QLatin1String("<Page>")))
        text.replace(QStringLiteral("<Page>"), QString::number(m_curPage));
    if (text.contains(QLatin1String("<TotalPages>")))
        text.replace(QStringLiteral("<TotalPages>"), QString::number(m_totalPages));
    if (text.contains(QLatin1String("<LineNo>")))
        text.replace(
            QStringLiteral("<LineNo>"), specialVariable(QStringLiteral("LineNo")).toString());
}

// With exp the result is program text, references become literals and format is ignored. With
// collect, and exp off, the references are also recorded for the totals.
QString TReportEngine::evaluateField(
    const QDomNode& band, const QString& value, bool exp, bool collect, const QString& format)
{
    QString out;
    const QStringList sections = splitSections(value, exp);
    for (const QString& section : sections) {
        // A "<" means that the brackets belong to a tag, whose references evaluateScriptTag
        // resolves itself.
        if (section.contains(QLatin1Char('[')) && section.contains(QLatin1Char(']'))
            && !section.contains(QLatin1Char('<'))) {
            const QString v = fieldValue(section);
            if (exp) {
                out += scriptLiteral(v);
                continue;
            }
            if (collect) {
                // One entry per page, record and name; the first value stays.
                const QString key
                    = QStringLiteral("%1|%2|").arg(m_reportPage).arg(m_recNo) + section;
                // Two fields of a band may show the same reference; without this set its value
                // would count twice in a sum.
                if (!m_aggregateKeys.contains(key)) {
                    m_aggregateKeys.insert(key);
                    // The name keeps its brackets, as evaluateScriptTag quotes it for Sum with
                    // them; aggregate compares the two as they stand. The value is stored before
                    // formatting, since "1,234.50" would no longer convert to a number.
                    m_aggregates.append(AggregateEntry { section, v, m_recNo, m_reportPage });
                }
            }
            out += formatNumber(v, format);
            continue;
        }
        QString text = section;
        replaceSpecialTags(text);
        // In expression mode "<" and ">" are comparisons, never a tag.
        if (!exp && text.contains(QLatin1Char('<')) && text.contains(QLatin1Char('>')))
            text = formatNumber(evaluateScriptTag(band, text), format);
        out += text;
    }
    return out;
}

// Covers the records of the report page being rendered only (the list keeps
// every page's), and in a band shown in a group only that group's records.
double TReportEngine::aggregate(int mode, const QString& name, bool showInGroup) const
{
    double sum = 0;
    int count = 0;
    for (const AggregateEntry& e : m_aggregates) {
        if (e.paramName != name || e.reportPage != m_reportPage)
            continue;
        // The list holds records outside the current group as well, so each entry is matched by
        // its record number.
        if (!m_groupRecords.isEmpty() && showInGroup) {
            for (int r : m_groupRecords) {
                if (r == e.recNo) {
                    sum += e.paramValue.toString().toDouble();
                    ++count;
                }
            }
        } else if (!e.paramValue.toString().isEmpty()) {
            // Outside a group an empty value enters neither sum nor count: 4, empty and 8 average
            // 6.
            sum += e.paramValue.toString().toDouble();
            ++count;
        }
    }
    // These modes are the numbers that evaluateScriptTag writes as the first argument of Sum. An
    // average over no values is 0, not a division by zero.
    switch (mode) {
    case 0:
        return sum;
    case 1:
        return count > 0 ? sum / count : 0;
    case 2:
        return count;
    default:
        return 0;
    }
}

// The template's own text is rewritten; each referenced value is bound as a
// script variable, so study text is never scanned as script.
QString TReportEngine::evaluateScriptTag(const QDomNode& band, const QString& section)
{
    QVariantMap variables;
    QString program;
    QString previous;
    bool previousIsText = false;
    int bound = 0;
    int pos = 0;
    while (pos < section.size()) {
        const int open = section.indexOf(QLatin1Char('['), pos);
        const int close = open < 0 ? -1 : section.indexOf(QLatin1Char(']'), open);
        // A "[" that is never closed is ordinary text up to the end of the section.
        const int textEnd = close < 0 ? section.size() : open;
        if (textEnd > pos) {
            const QString text = section.mid(pos, textEnd - pos);
            QString rewritten = text;
            // Sum has to be replaced first: the other two replacements produce "Sum(" themselves,
            // and a later pass for Sum would turn "Sum(1," into "Sum(0,1,".
            rewritten.replace(
                QStringLiteral("Sum("), QStringLiteral("Sum(0,"), Qt::CaseInsensitive);
            rewritten.replace(
                QStringLiteral("Avg("), QStringLiteral("Sum(1,"), Qt::CaseInsensitive);
            rewritten.replace(
                QStringLiteral("Count("), QStringLiteral("Sum(2,"), Qt::CaseInsensitive);
            // These are the tag's own brackets; left in, they would be comparison operators.
            rewritten.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
            program += rewritten;
            previous = text;
            previousIsText = true;
        }
        if (close < 0)
            break;
        const QString reference = section.mid(open, close - open + 1);
        // The text right before a reference decides how it is passed. In "<Sum([a]) / [b]>" the
        // name "[a]" is quoted for Sum, while "[b]" follows ") / " and is bound by value as
        // __vxValue0.
        const QString upper = previousIsText ? previous.toUpper() : QString();
        if (upper.contains(QLatin1String("SUM")) || upper.contains(QLatin1String("AVG"))
            || upper.contains(QLatin1String("COUNT"))) {
            program += quoteLiteral(reference);
        } else {
            const QString v = fieldValue(reference);
            const QString variable = QStringLiteral("__vxValue%1").arg(bound++);
            double number = 0;
            // Bound as numbers, 5 and 3 add up to 8; as strings "+" would join them to "53".
            if (readsAsNumber(v, &number))
                variables.insert(variable, number);
            else
                variables.insert(variable, v);
            // The blanks keep the variable's name from running into letters beside the reference.
            program += QLatin1Char(' ') + variable + QLatin1Char(' ');
        }
        previous = reference;
        previousIsText = false;
        pos = close + 1;
    }

    const QDomElement b = band.toElement();
    variables.insert(
        QStringLiteral("showInGroup"), b.attribute(QStringLiteral("showInGroup"), "0").toInt());
    return runScript(program, variables, true).text;
}

TScriptResult TReportEngine::runScript(
    const QString& program, const QVariantMap& variables, bool withAggregates)
{
    if (!m_script)
        m_script = std::make_unique<TBoundedScript>();
    // During rendering the scripts draw on one budget together; a restart here would hand each of
    // them a fresh one.
    if (!m_rendering)
        m_script->restartBudget();
    TBoundedScript::Aggregate sum;
    if (withAggregates)
        sum = [this](int mode, const QString& name, bool showInGroup) {
            return aggregate(mode, name, showInGroup);
        };
    return m_script->evaluate(program, variables, sum);
}

// Run for its entries in m_aggregates; the texts are dropped. A field without a type counts as a
// label, and one that isn't printing adds nothing to the totals.
void TReportEngine::evaluateBandFields(const QDomNode& band)
{
    const QDomElement b = band.toElement();
    for (QDomElement f = b.firstChildElement(kField); !f.isNull(); f = f.nextSiblingElement(kField))
        if (f.attribute(QStringLiteral("type"), QStringLiteral("label")) == "label"
            && isPrinting(f))
            evaluateField(band, f.attribute(QStringLiteral("value")), false, true, QString());
}

// The attribute is either a flag of one character or an expression: "[age] > 17" with age 20 runs
// as "20 > 17". A missing attribute prints, an empty one doesn't, and neither does a script that
// fails.
bool TReportEngine::isPrinting(const QDomElement& element)
{
    const QString printing = element.attribute(QStringLiteral("printing"), QStringLiteral("1"));
    if (printing.size() <= 1)
        return printing.toInt() != 0;
    const QString program = evaluateField(element.parentNode(), printing, true, false, QString());
    const TScriptResult result = runScript(program, QVariantMap(), false);
    return !result.failed && result.integer != 0;
}

// The attribute holds a condition and then one item per property, such as
// "[v]>5;bold=?1:0;fontColor=?#ff0000". With v at 7, bold runs "7>5?1:0" and gives 1. The first
// item that contains the keyword decides; without one, the field's own attribute applies.
QVariant TReportEngine::applyHighlighting(const QDomElement& field, int property)
{
    // Both tables are indexed by property, so their order must follow the enum's values, flags
    // before colours.
    static const char* const keywords[]
        = { "bold", "italic", "underline", "strikeout", "fontColor", "backgroundColor" };
    static const char* const attributes[] = { "fontBold", "fontItalic", "fontUnderline",
        "fontStrikeout", "fontColor", "backgroundColor" };
    if (property < HighlightBold || property > HighlightBackground)
        return QVariant();
    auto own = [&]() -> QVariant {
        if (property <= HighlightStrikeout)
            return intAttribute(field, QLatin1String(attributes[property]));
        return field.attribute(QLatin1String(attributes[property]));
    };
    const QString highlighting = field.attribute(QStringLiteral("highlighting"));
    if (highlighting.isEmpty())
        return own();
    const QStringList items = highlighting.split(QLatin1Char(';'));
    const QString condition = items.first();
    const QString keyword = QLatin1String(keywords[property]);
    for (int k = 1; k < items.size(); ++k) {
        QString item = items.at(k);
        if (item.isEmpty() || !item.contains(keyword))
            continue;
        item.remove(keyword + QLatin1Char('='));
        if (property <= HighlightStrikeout) {
            const QString program
                = evaluateField(field.parentNode(), condition + item, true, false, QString());
            const TScriptResult result = runScript(program, QVariantMap(), false);
            // A failed script switches the flag off; it doesn't fall back to the field's own
            // attribute.
            return result.failed ? 0 : result.integer;
        }
        // The item still starts with its "?", so the opening quote goes behind it: "?#ff0000"
        // becomes "?'#ff0000".
        if (!item.isEmpty())
            item.insert(1, QLatin1Char('\''));
        QString program
            = evaluateField(field.parentNode(), condition + item, true, false, QString());
        const QString ownColor = own().toString();
        // Closes the colour's quote and adds the field's own colour as the other branch. It is
        // appended after evaluateField, so brackets in it are never taken for a reference.
        program += QLatin1String("':") + quoteLiteral(ownColor);
        return runScript(program, QVariantMap(), false).text;
    }
    return own();
}
