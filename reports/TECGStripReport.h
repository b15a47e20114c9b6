#pragma once

#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>

class QPainter;
class TStudy;

// A resting ECG on the portable thermal printer: one 1-bit image of 2500 by
// 560 dots (312.5 by 70 mm at 8 dots/mm) with a text column and the traces,
// turned a quarter so the text leaves the printer first.
class TECGStripReport : public QObject
{
    Q_OBJECT

public:
    static constexpr int Width = 2500;
    static constexpr int Height = 560;
    static constexpr int DotsPerMeter = 8000;

    explicit TECGStripReport(TStudy* study); // study not owned, outlives the report

    QImage render();
    void paint(QPainter& painter); // what render draws, on a device of Width by Height dots
    // Renders and sends; throws std::runtime_error when the port does not
    // open or the printer fails during the transfer (the port is then closed).
    void print(const QString& portName);

    // The traces' options, set by the report dialog.
    bool notchFilter = false;
    bool lowPassFilter = false;
    bool baselineFilter = false;
    double timeScale = 25.0; // mm/s
    double ampScale = 10.0; // mm/mV
    QString rhythmLead = "II";
    double startTime = 0.0; // seconds into the recording

    // The full report's interval texts in whole milliseconds ("PR", "QRS",
    // "QT", "QTc", "RR"); a measurement that cannot be made has no entry.
    const QMap<QString, QString>& measurements() const { return m_measurements; }
    // "25 mm/sec - 10 mm/mV - Filters: none", the strip's last line.
    QString scaleLine() const;

signals:
    void progress(int percent);

private:
    void loadMeasurements();
    void drawTraces(QPainter& painter);
    void drawTexts(QPainter& painter);

    TStudy* m_study; // not owned
    QMap<QString, QString> m_measurements;
};
