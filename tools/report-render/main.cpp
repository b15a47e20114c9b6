// Renders a report template to PDF with values from a JSON file and a test
// pattern in every drawing slot, so that layouts can be checked with poppler.
//
//   report-render TEMPLATE VALUES.json OUT.pdf [--from N --to M]
//
// VALUES.json (every member optional):
//   "values":      { name: text }            answers for every record and page
//   "records":     [ { name: text } ]        answers per record, every page
//   "pages":       [ { "values": {}, "records": [] } ]   per report page
//   "recordCount": [ n0, n1, ... ]           records per report page (else the
//                                            length of the page's or the global records)
//   "removePages": [ i, ... ]                report pages removed before rendering
//   "diagram":     [ { "caption", "value", "color" } ]   bars of every diagram

#include "Chart.h"
#include "TReportEngine.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

#include <cstdio>

// Qt Script and the CUPS print plugin keep a few allocations until exit, and
// the offscreen platform never deletes its screen; sanitizer builds should not
// report them as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Script.so\nleak:libcupsprintersupport.so\n";
}

namespace {

QScreen* volatile g_screen = nullptr;

QString lookup(const QJsonObject& root, int recNo, const QString& name, int reportPage)
{
    const QJsonArray pages = root.value("pages").toArray();
    const QJsonObject page
        = reportPage < pages.size() ? pages.at(reportPage).toObject() : QJsonObject();
    const QJsonArray candidates[]
        = { page.value("records").toArray(), root.value("records").toArray() };
    for (const QJsonArray& records : candidates) {
        const QJsonObject record = records.at(recNo).toObject();
        if (record.contains(name))
            return record.value(name).toVariant().toString();
    }
    if (page.value("values").toObject().contains(name))
        return page.value("values").toObject().value(name).toVariant().toString();
    return root.value("values").toObject().value(name).toVariant().toString();
}

// A frame, a cross and lines running far outside the slot: the clip shows.
void drawPattern(QPainter& painter, const QRect& bounds, const QString& name)
{
    painter.fillRect(bounds, QColor(230, 230, 230));
    QPen pen(QColor(0, 0, 160));
    pen.setWidth(std::max(1, bounds.width() / 200));
    painter.setPen(pen);
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));
    const int dx = bounds.width(), dy = bounds.height();
    painter.drawLine(bounds.topLeft() - QPoint(dx, dy), bounds.bottomRight() + QPoint(dx, dy));
    painter.drawLine(bounds.topRight() + QPoint(dx, -dy), bounds.bottomLeft() + QPoint(-dx, dy));
    painter.drawText(bounds, Qt::AlignCenter, name);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_screen = QGuiApplication::primaryScreen();
    const QStringList args = app.arguments();
    int from = 0, to = 0;
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        if ((args.at(i) == "--from" || args.at(i) == "--to") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args.at(i + 1).toInt(&ok);
            if (!ok || n < 1) {
                std::fprintf(
                    stderr, "report-render: bad page number %s\n", qPrintable(args.at(i + 1)));
                return 2;
            }
            (args.at(i) == "--from" ? from : to) = n;
            ++i;
        } else {
            positional.append(args.at(i));
        }
    }
    if (positional.size() != 3) {
        std::fprintf(
            stderr, "usage: report-render TEMPLATE VALUES.json OUT.pdf [--from N --to M]\n");
        return 2;
    }

    QFile valuesFile(positional.at(1));
    if (!valuesFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "report-render: cannot read %s\n", qPrintable(positional.at(1)));
        return 1;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(valuesFile.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        std::fprintf(stderr, "report-render: %s: %s\n", qPrintable(positional.at(1)),
            qPrintable(error.errorString()));
        return 1;
    }
    const QJsonObject root = json.object();

    TReportEngine engine;
    if (!engine.loadTemplate(positional.at(0))) {
        std::fprintf(stderr, "report-render: cannot load template %s: %s\n",
            qPrintable(positional.at(0)), qPrintable(engine.loadError()));
        return 1;
    }
    QList<int> removed;
    for (const QJsonValue& v : root.value("removePages").toArray())
        removed.append(v.toInt());
    if (!removed.isEmpty())
        engine.removePages(removed);

    const QJsonArray counts = root.value("recordCount").toArray();
    const QJsonArray pages = root.value("pages").toArray();
    for (int i = 0; i < engine.pageCount(); ++i) {
        if (i < counts.size())
            engine.recordCount.append(counts.at(i).toInt());
        else if (i < pages.size() && pages.at(i).toObject().contains("records"))
            engine.recordCount.append(pages.at(i).toObject().value("records").toArray().size());
        else
            engine.recordCount.append(root.value("records").toArray().size());
    }

    QObject::connect(&engine, &TReportEngine::setValue,
        [&](int& recNo, QString& name, QVariant& value, int reportPage) {
            value = lookup(root, recNo, name, reportPage);
        });
    QObject::connect(&engine, &TReportEngine::drawing,
        [](int&, QString& name, QPainter& painter, QRect& bounds, int) {
            drawPattern(painter, bounds, name);
        });
    QObject::connect(&engine, &TReportEngine::setValueDiagram, [&](Chart& chart) {
        for (const QJsonValue& v : root.value("diagram").toArray()) {
            const QJsonObject bar = v.toObject();
            ChartGraph g;
            g.caption = bar.value("caption").toString();
            g.value = float(bar.value("value").toDouble());
            g.color = Chart::colorFromString(bar.value("color").toString());
            chart.setData(g, 0);
        }
    });
    int totalPages = 0;
    QObject::connect(
        &engine, &TReportEngine::progress, [&](int, int total) { totalPages = total; });

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(positional.at(2));
    if (from > 0 || to > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from > 0 ? from : 1, to);
    }
    if (!engine.printPreview(&printer)) {
        std::fprintf(stderr, "report-render: cannot render to %s\n", qPrintable(positional.at(2)));
        return 1;
    }
    std::printf("%d pages\n", totalPages);
    return 0;
}
