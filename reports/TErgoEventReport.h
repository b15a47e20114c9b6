#pragma once

#include "TReportOptions.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QPainter;
class QRect;
class QVariant;
class TAverageBeat;
class TMemoryBeatList;
class TReportEngine;
class TShortRingSignal;
class TStudy;
struct TEvent;

// The one-page report of one event printed while a stress test goes on. The
// constructor copies everything the page shows from the study, on the GUI
// thread; the print then runs on a pool thread and reads only those copies,
// so the study may go on growing meanwhile. Delete it only after the future
// of printAsync has finished.
class TErgoEventReport : public QObject
{
    Q_OBJECT

public:
    // Throws std::runtime_error "Cannot load report resource file", or for an
    // event index outside the study's events.
    TErgoEventReport(TStudy* study, int eventIndex, bool showAverage, bool notchFilter,
        bool lowPassFilter, bool baselineFilter);
    ~TErgoEventReport() override;

    // Runs printTask on the global thread pool; the result says whether the
    // printer took the page.
    QFuture<bool> printAsync();
    bool printTask(); // through the default-printer seam; never throws

    const TReportOptions& options() const { return m_options; }
    const QMap<QString, QString>& values() const { return m_values; }
    const QList<double>& stValues() const { return m_stValues; }
    const TShortRingSignal* eventSignal() const { return m_eventSignal.get(); }
    const TMemoryBeatList* eventBeats() const { return m_eventBeats.get(); }
    const TAverageBeat* eventAverage() const { return m_eventAverage.get(); }
    double eventStart() const { return m_eventStart; } // recording seconds of the page's time 0
    const std::string& workloadUnits() const { return m_workloadUnits; }
    TReportEngine& engine() { return *m_engine; }

private slots:
    void reportValue(int& recNo, QString& paramName, QVariant& paramValue, int reportPage);
    void reportDrawing(
        int& recNo, QString& paramName, QPainter& painter, QRect& bounds, int reportPage);
    void reportOverlay(QPainter& painter, QRect& bounds, int reportPage);

private:
    void buildValues(const TStudy& study, int eventIndex);
    void computeEventEcg(TStudy& study, int eventIndex);
    QString eventInfo(const TStudy& study, const TEvent& event) const;

    TReportOptions m_options;
    std::unique_ptr<TReportEngine> m_engine;
    std::string m_workloadUnits;
    QMap<QString, QString> m_values;
    QString m_heartRateText; // translated here, not on the printing thread
    QList<double> m_stValues;
    std::unique_ptr<TShortRingSignal> m_eventSignal;
    std::unique_ptr<TMemoryBeatList> m_eventBeats;
    std::unique_ptr<TAverageBeat> m_eventAverage; // null when averages are off
    double m_eventStart = 0.0;
};
