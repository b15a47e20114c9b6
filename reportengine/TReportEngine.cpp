#include "TReportEngine.h"

#include "Chart.h"
#include "TBoundedScript.h"
#include "TReportEngineSupport.h"
#include "TReportFont.h"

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

namespace {

// Far beyond any template (five levels) and far below what the DOM parser
// and the DOM's own destructor survive: both recurse once per level.
constexpr int kMaxTemplateDepth = 64;

struct TXmlProblem
{
    QString message; // empty when the document is sound
    qint64 line = 0;
    qint64 column = 0;
};

// Reads the whole document without building anything, so that a malformed
// or absurdly deep one is refused before the recursive parser sees it.
TXmlProblem checkTemplate(QXmlStreamReader& reader)
{
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxTemplateDepth)
            return {
                TReportEngine::tr("elements nested deeper than %1 levels").arg(kMaxTemplateDepth),
                reader.lineNumber(), reader.columnNumber()
            };
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError())
        return { reader.errorString(), reader.lineNumber(), reader.columnNumber() };
    return {};
}

} // namespace

TReportEngine::TReportEngine(QObject* parent)
    : QObject(parent)
    , m_document(QStringLiteral("Reports"))
{
    // Engines are made on the GUI thread, also those that render on a pool thread.
    TReportFont::load();
}

TReportEngine::~TReportEngine() = default;

bool TReportEngine::loadTemplate(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = tr("cannot open the file: %1").arg(file.errorString());
        return false;
    }
    return parseTemplate(file.readAll());
}

bool TReportEngine::loadTemplateText(const QString& xml)
{
    return parseTemplate(xml);
}

// Bytes are decoded as their XML declaration says; text is taken as it is.
template <typename Source> bool TReportEngine::parseTemplate(const Source& xml)
{
    m_aggregates.clear();
    m_aggregateKeys.clear();
    m_groupRecords.clear();
    m_loadError.clear();
    QXmlStreamReader reader(xml);
    TXmlProblem problem = checkTemplate(reader);
    if (problem.message.isEmpty()) {
        int line = 0, column = 0;
        if (m_document.setContent(xml, &problem.message, &line, &column))
            return true;
        problem.line = line;
        problem.column = column;
    }
    m_document = QDomDocument(QStringLiteral("Reports"));
    m_loadError
        = tr("line %1, column %2: %3").arg(problem.line).arg(problem.column).arg(problem.message);
    return false;
}

// Only elements are report pages: a comment or text under the root is none.
QList<QDomElement> TReportEngine::reportPages() const
{
    QList<QDomElement> pages;
    for (QDomElement e = m_document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        pages.append(e);
    return pages;
}

int TReportEngine::pageCount() const
{
    return reportPages().size();
}

void TReportEngine::removePages(const QList<int>& indices)
{
    const QList<QDomElement> pages = reportPages();
    QList<QDomElement> doomed;
    for (int i : indices)
        if (i >= 0 && i < pages.size())
            doomed.append(pages.at(i));
    QDomElement root = m_document.documentElement();
    for (QDomElement& e : doomed)
        if (e.parentNode() == root)
            root.removeChild(e);
}

void TReportEngine::setRecord(int recNo, int reportPage)
{
    m_recNo = recNo;
    m_reportPage = reportPage;
}
