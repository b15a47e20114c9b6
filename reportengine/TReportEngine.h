#pragma once

#include "TReportFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <memory>

class QAction;
class QImage;
class QPicture;
class QPrintPreviewWidget;
class QPagedPaintDevice;
class QPrinter;
class Chart;
class TBoundedScript;
struct TScriptResult;

// One collected field value, the base of the aggregates.
struct AggregateEntry
{
    QString paramName; // the reference as written, with its brackets
    QVariant paramValue;
    int recNo = 0;
    int reportPage = 0;
};

enum ReportFieldType {
    Label = 0,
    LabelImage = 1,
    Image = 2,
    Diagram = 3,
    Reactangle = 4,
    RoundedReactangle = 5,
    Circle = 6,
    Triangle = 7,
    Rhombus = 8,
};

// A field's properties that its highlighting may change, in the order of
// the keywords and attributes that name them.
enum HighlightProperty {
    HighlightBold = 0,
    HighlightItalic = 1,
    HighlightUnderline = 2,
    HighlightStrikeout = 3,
    HighlightFontColor = 4,
    HighlightBackground = 5,
};

// Renders an XML band template onto a printer in two passes (count, then draw).
// A plain QObject: the stage report renders on a worker thread, where no widget
// may exist; only the preview dialog needs the GUI thread. All data comes from
// the receivers of the signals, which must be connected directly. Each engine
// keeps its own aggregate and group lists, so engines may render concurrently.
class TReportEngine : public QObject
{
    Q_OBJECT

public:
    explicit TReportEngine(QObject* parent = nullptr);
    ~TReportEngine() override;

    QList<int> recordCount; // MasterData records per report page, appended by the caller

    bool loadTemplate(const QString& fileName);
    bool loadTemplateText(const QString& xml); // the same from memory
    QString loadError() const { return m_loadError; } // why the last load failed, with its place
    int pageCount() const;
    void removePages(const QList<int>& indices);

    // Whether the report went to the printer: a missing printer or a
    // cancelled preview gives false.
    bool printReport(bool fitToWidth, bool direct, const QString& printerName);
    // Whether the whole file was written; an older file of that name stays
    // as it was otherwise, and nothing is opened. access: who may read it.
    bool printToPdf(const QString& fileName, bool open,
        TReportFile::Access access = TReportFile::Access::Shared);
    QString outputError() const { return m_outputError; } // why the last PDF was not written

    // Value texts, expressions and aggregates.
    QString evaluateField(
        const QDomNode& band, const QString& value, bool exp, bool collect, const QString& format);
    QString fieldValue(const QString& name);
    QVariant specialVariable(const QString& name) const;
    static QString formatNumber(const QString& value, const QString& format);
    void evaluateBandFields(const QDomNode& band);
    bool isPrinting(const QDomElement& element);
    QVariant applyHighlighting(const QDomElement& field, int property);

    // Field drawing; the painter must be open (inside a rendering).
    void drawBand(const QDomNode& band, int y, bool draw);
    void drawBandFields(const QDomNode& band, const QDomElement& field, int y, bool draw);
    static int fieldType(const QDomElement& field);
    static int fieldAlignment(const QDomElement& field);
    QPen borderPen(const QDomElement& field) const;
    void fieldFont(const QDomElement& field);

    QDomDocument& document() { return m_document; }
    const QList<AggregateEntry>& aggregates() const { return m_aggregates; }
    int curPage() const { return m_curPage; }
    int totalPages() const { return m_totalPages; }
    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }
    int recNo() const { return m_recNo; }
    int reportPage() const { return m_reportPage; }
    void setRecord(int recNo, int reportPage); // for evaluating outside a rendering

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void setValue(int& recNo, QString& paramName, QVariant& paramValue, int reportPage);
    void setValueImage(int& recNo, QString& paramName, QImage& paramValue, int reportPage);
    void setValuePicture(
        int& recNo, QString& paramName, QPicture& pic, QRect& bounds, int reportPage);
    void setValueDiagram(Chart& chart);
    void drawing(int& recNo, QString& paramName, QPainter& painter, QRect& bounds, int reportPage);
    void pageOverlay(QPainter& painter, QRect& bounds, int reportPage);
    void progress(int pageNum, int totalPageNum);

public slots:
    bool printPreview(QPrinter* printer);

private:
    // Both passes onto a printer or a PDF writer at that resolution; fromPage
    // and toPage 0 print every page.
    bool render(QPagedPaintDevice* device, int resolution, int fromPage, int toPage);
    template <typename Source> bool parseTemplate(const Source& xml);
    QList<QDomElement> reportPages() const;
    bool readPageSettings(QPagedPaintDevice* device, int index);
    bool inRange(int page) const;
    void emitOverlay(QPagedPaintDevice* device, int page);
    int usableHeight() const { return m_pageHeight - m_marginsTop - m_marginsBottom; }
    static int bandHeight(const QDomNode& band);
    void drawBandAt(const QDomNode& band, int y, bool draw);

    void newPage(QPagedPaintDevice* device, int& y, bool draw);
    void drawReportTitle(int& y, bool draw);
    void drawPageHeader(int& y, bool draw);
    void drawPageFooter(bool draw);
    void drawMasterHeader(int& y, bool draw);
    void drawMasterFooter(QPagedPaintDevice* device, int& y, bool draw);
    void drawReportSummary(QPagedPaintDevice* device, int& y, bool draw);
    void drawMasterData(QPagedPaintDevice* device, int& y, bool draw, int reportPage);
    void renderBands(QPagedPaintDevice* device, int& y, bool draw, int reportPage);
    void drawPage(QPagedPaintDevice* device, bool draw, int index);
    void beginReportPage(int index);
    void resetPainterState();
    void drawField(const QDomNode& band, const QDomElement& field, int y, bool draw);
    QRect fieldBox(const QDomNode& band, const QDomElement& field, int y) const;
    void drawFieldFrame(const QDomElement& field, const QRect& box, int type);
    void drawShape(int type, const QRect& box, const QPen& outline, const QColor& fill);
    void drawSlot(const QDomElement& field, const QRect& box);
    void drawDiagram(const QDomElement& field, const QRect& box);
    void drawBorders(const QDomElement& field, const QRect& box, QPen pen);
    void drawLabelText(const QDomNode& band, const QDomElement& field, const QRect& box, bool draw);

    QString scriptLiteral(const QString& value) const;
    void replaceSpecialTags(QString& text) const;
    QString evaluateScriptTag(const QDomNode& band, const QString& section);
    double aggregate(int mode, const QString& name, bool showInGroup) const;
    TScriptResult runScript(
        const QString& program, const QVariantMap& variables, bool withAggregates);

    QPainter m_painter;
    int m_recNo = 0;
    int m_lineNo = 0;
    int m_reportPage = 0;
    float m_scaleY = 0;
    float m_scaleX = 0;
    int m_pageHeight = 0;
    int m_pageWidth = 0;
    int m_marginsLeft = 0;
    int m_marginsRight = 0;
    int m_marginsTop = 0;
    int m_marginsBottom = 0;
    int m_curPage = 0;
    int m_totalPages = 0;
    int m_resolution = 0; // of the device being rendered, dots per inch
    QPointer<QObject> m_previewWidget; // a QPrintPreviewWidget; may be mid-destruction in events
    QList<QPointer<QAction>> m_previewActions;
    QDomNode m_reportTitle;
    QDomNode m_pageHeaderBand;
    QDomNode m_masterData;
    QDomNode m_pageFooterBand;
    QDomNode m_reportSummary;
    QDomNode m_masterFooter;
    QDomNode m_masterHeader;
    QDomNode m_dataGroupHeader;
    QDomNode m_dataGroupFooter;
    QDomDocument m_document;
    int m_fromPage = 0;
    int m_toPage = 0;
    QStringList m_groupValues;
    QList<AggregateEntry> m_aggregates;
    QSet<QString> m_aggregateKeys;
    QList<int> m_groupRecords;
    bool m_rendering = false;
    QString m_loadError;
    QString m_outputError;
    QPen m_cleanPen; // the painter's state at the start of a rendering,
    QBrush m_cleanBrush; // where every field begins
    QFont m_cleanFont;
    // One engine and one time budget per rendering; outside a rendering each
    // evaluation gets a full budget.
    std::unique_ptr<TBoundedScript> m_script;
};
