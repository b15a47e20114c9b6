/*
 * Composes the strip as one 1-bit image and sends it to the thermal printer. The interval texts
 * are fetched once at construction, while the public options are read during painting and so must
 * be set before render, paint or print. Painting goes traces first, texts second; print renders,
 * turns the image a quarter and passes the printer's progress on.
 */
#include "TECGStripReport.h"

#include "ESCPPrinter.h"
#include "SignalGraphic.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TIirFilterSet.h"
#include "TReportFont.h"
#include "TReportValues.h"
#include "TStudy.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QTransform>

#include <memory>
#include <stdexcept>

TECGStripReport::TECGStripReport(TStudy* study)
    : m_study(study)
{
    loadMeasurements();
}

void TECGStripReport::loadMeasurements()
{
    // The full report's rules and rounding, so strip and PDF never disagree.
    const QMap<QString, QString> all = beatMeasurements(*m_study);
    // Keys absent from the source stay absent here, which is how drawTexts knows to print "--".
    for (const char* key : { "PR", "QRS", "QT", "QTc", "RR" })
        if (all.contains(key))
            m_measurements.insert(key, all.value(key));
}

QImage TECGStripReport::render()
{
    QImage image(Width, Height, QImage::Format_Mono);
    // SignalGraphic takes its scale from the painter's device, so the resolution has to be in
    // place before painting: 8000 dots per metre are 8 per millimetre.
    image.setDotsPerMeterX(DotsPerMeter);
    image.setDotsPerMeterY(DotsPerMeter);
    image.fill(Qt::color0); // every bit clear: blank paper
    QPainter painter(&image);
    paint(painter);
    // Painting must have ended before the image is handed out.
    painter.end();
    return image;
}

void TECGStripReport::paint(QPainter& painter)
{
    // The order matters: each trace block fills its rectangle with background, and the scale line
    // written by drawTexts lies inside the lowest block.
    drawTraces(painter);
    drawTexts(painter);
}

void TECGStripReport::drawTraces(QPainter& painter)
{
    TEcgFile* ecg = m_study->m_ecgFile.get();
    const int channels = ecg ? ecg->channelCount() : 0;
    // The smaller layout below already needs channel 6. With fewer channels the strip carries its
    // texts only.
    if (channels < 7)
        return;
    // Owns the filtered signal that graphic merely borrows, so it has to live until the last block
    // is drawn. The cut-off choices are made before build.
    auto filters = std::make_unique<TIirFilterSet>(ecg, m_study->m_beatFile.get());
    filters->setMains("50hz");
    filters->setLowPass("40hz");
    filters->build(notchFilter, lowPassFilter, baselineFilter);

    SignalGraphic graphic;
    graphic.signal = filters->output();
    graphic.timeScale = timeScale;
    graphic.ampScale = ampScale;
    // showAverage keeps its default while no average beat is set: no panel is cut out, but each
    // block gets a vertical line at its left edge.
    graphic.showRRIntervals = false;
    auto block = [&](int left, int top, int right, int bottom, std::vector<int> rows, double t) {
        graphic.setChannels(rows);
        graphic.startTime = t;
        graphic.draw(painter, QRect(QPoint(left, top), QPoint(right, bottom)));
    };
    if (channels >= 12) {
        // A column of 500 dots is 62.5 mm, or 2.5 s at 25 mm/s. The four columns start at 0, 2.5,
        // 5 and 7.5 s and so continue one another, and the rhythm row of 2000 dots below spans the
        // same 10 s.
        const double d = 62.5 / timeScale;
        for (int col = 0; col < 4; ++col)
            block(500 + col * 500, 0, 999 + col * 500, 419, { 3 * col, 3 * col + 1, 3 * col + 2 },
                startTime + col * d);
        // The byte array is held in a variable because findChannel gets a pointer into it. An
        // unknown lead name falls back to channel 1.
        const QByteArray lead = rhythmLead.toUtf8();
        const TChannel* rhythm = ecg->findChannel(lead.constData());
        block(500, 420, 2499, 559, std::vector<int> { rhythm ? rhythm->index() : 1 }, startTime);
    } else {
        // Two columns of 1000 dots, 125 mm each: at 25 mm/s the second starts 5 s after the first.
        const double d = 125.0 / timeScale;
        block(500, 0, 1499, 419, { 0, 1, 2 }, startTime);
        block(1500, 0, 2499, 419, { 3, 4, 5 }, startTime + d);
        block(500, 420, 2499, 559, { 6 }, startTime);
    }
}

QString TECGStripReport::scaleLine() const
{
    QStringList filters;
    if (notchFilter)
        filters << tr("notch 50hz");
    if (lowPassFilter)
        filters << tr("muscle noise");
    if (baselineFilter)
        filters << tr("baseline fix");
    if (filters.isEmpty())
        filters << tr("none");
    // Three significant digits keep a speed such as 12.5 intact and print 25 without decimals.
    const QString scales = tr("%1 mm/sec - %2 mm/mV")
                               .arg(QString::number(timeScale, 'g', 3))
                               .arg(QString::number(ampScale, 'g'));
    return tr("%1 - Filters: %2").arg(scales, filters.join(", "));
}

void TECGStripReport::drawTexts(QPainter& painter)
{
    auto property = [this](const char* key) { return QString::fromUtf8(m_study->property(key)); };
    // A measurement that cannot be made prints as "--", never as 0 ms.
    auto interval = [this](const char* key) {
        return m_measurements.contains(key) ? tr("%1 ms").arg(m_measurements.value(key))
                                            : QStringLiteral("--");
    };

    painter.setFont(TReportFont::font(8));
    painter.setPen(QColor(Qt::color0)); // ink on a two-colour device
    const int h = painter.fontMetrics().height();

    painter.drawText(5, h + 5,
        tr("Name: %1, %2").arg(property("patient/lastName"), property("patient/firstName")));
    painter.drawText(5, 3 * h + 5, tr("Age: %1").arg(property("patient/age")));
    // A study time that does not parse yields an invalid date, whose text is empty.
    const QDateTime date
        = QDateTime::fromString(QString::fromStdString(m_study->studyDateTime()), "yyyyMMddHHmmss");
    painter.drawText(140, 3 * h + 5, tr("Date: %1").arg(date.toString("dd/MM/yyyy")));
    painter.drawText(5, 5 * h + 5, tr("PR: %1").arg(interval("PR")));
    painter.drawText(180, 5 * h + 5, tr("QTc: %1").arg(interval("QTc")));
    painter.drawText(5, 6 * h + 5, tr("QRS: %1").arg(interval("QRS")));
    painter.drawText(180, 6 * h + 5, tr("RR: %1").arg(interval("RR")));
    painter.drawText(5, 7 * h + 5, tr("QT: %1").arg(interval("QT")));

    TBeat beat;
    TBeatFile* beats = m_study->m_beatFile.get();
    // The rate comes from the last valid beat alone and is cut, not rounded: an RR of 0.7 s gives
    // 85. Without a positive RR the whole line is left out.
    if (beats && beats->getLastValid(beat) && beat.globalValue(2) > 0.0)
        painter.drawText(
            180, 7 * h + 5, tr("HR: %1 bpm").arg(static_cast<int>(60.0 / beat.globalValue(2))));

    painter.drawText(5, 9 * h + 5, tr("Conclusion:"));
    const int top = 9 * h + 15;
    // The box ends at x = 494, short of the traces that begin at 500; longer conclusions wrap
    // within it.
    painter.drawText(QRect(5, top, 490, Height - top),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, property("conclusion"));
    painter.drawText(505, 555, scaleLine());
}

void TECGStripReport::print(const QString& portName)
{
    // Rendered before the port is opened, so the printer is not held while the picture is being
    // drawn.
    const QImage image = render();
    ESCPPrinter printer;
    if (!printer.open(portName))
        throw std::runtime_error(
            tr("Cannot connect to printer (please check it is turned on)").toStdString());
    // Connected before the transfer starts; the connection ends with the local printer object.
    connect(&printer, &ESCPPrinter::progress, this, &TECGStripReport::progress);
    // The text column leaves the printer first; each image row becomes a printed column.
    printer.print(image.transformed(QTransform().rotate(90)));
    printer.close();
}
