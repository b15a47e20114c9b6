#pragma once

#include "TReportOptions.h"
#include "TReportValues.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QImage;
class QPainter;
class QRect;
class QVariant;
class TProtocol;
class TReportEngine;
class TStudy;

// The full report of one study (resting ECG, stress or tilt test) through a
// band template, to the default printer or a PDF file. One generator serves
// one output; a second prepare starts again from scratch.
class TErgoReport : public QObject
{
    Q_OBJECT

public:
    explicit TErgoReport(TStudy* study); // study not owned, outlives the report
    ~TErgoReport() override;

    void setProtocol(const TProtocol* planned); // the library's protocol, may be null
    void setOptions(const TReportOptions& options) { m_options = options; }
    const TReportOptions& options() const { return m_options; }

    bool print(); // false when no printer took it
    bool exportPdf(const QString& fileName); // opens the file on the desktop when written

    // Loads the template and sets pages and record counts; throws
    // std::runtime_error "Cannot load report resource file".
    void prepare();

    TReportEngine& engine() { return *m_engine; }
    const QList<TReportEvent>& events() const { return m_events; }
    const QMap<QString, QString>& measurements() const { return m_measurements; }
    const std::string& workloadUnits() const { return m_workloadUnits; }
    QString templateName() const;

signals:
    void progress(int pageNum, int totalPageNum);

private slots:
    void reportValue(int& recNo, QString& paramName, QVariant& paramValue, int reportPage);
    void reportImage(int& recNo, QString& paramName, QImage& paramValue, int reportPage);
    void reportDrawing(
        int& recNo, QString& paramName, QPainter& painter, QRect& bounds, int reportPage);
    void reportOverlay(QPainter& painter, QRect& bounds, int reportPage);

private:
    void drawEcg(const QString& name, int recNo, QPainter& painter, const QRect& bounds);
    void drawTrend(const QString& name, QPainter& painter, const QRect& bounds);
    void drawTilt(QPainter& painter, const QRect& bounds);

    TStudy* m_study; // not owned
    const TProtocol* m_protocol = nullptr; // not owned
    TReportOptions m_options;
    std::unique_ptr<TReportEngine> m_engine;
    QMap<QString, QString> m_measurements;
    QList<TReportEvent> m_events;
    std::string m_workloadUnits;
    TReportValues m_values;
};

// Top of the METS plot's value range: the largest value plus one, rounded up, never below 0.
double metsPlotTop(const std::vector<double>& values);

// The tilt plot's three series (heart rate, systolic, diastolic), times from
// the end of the rest stage: heart rate from then on, pressures at the stage ends.
struct TPlotSeries
{
    std::vector<double> x;
    std::vector<double> y;
};
std::vector<TPlotSeries> tiltPlotSeries(const TStudy& study);

// Draws an image file (or resource) scaled into the field, centred; nothing
// when it does not load.
void drawCentredImage(QPainter& painter, const QRect& bounds, const QString& file);
