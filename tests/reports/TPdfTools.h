#pragma once

#include <QImage>
#include <QMap>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What poppler's command-line tools read from a written PDF.

// A tool's standard output, empty when it cannot run.
inline QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text with its layout kept, pages apart by form feeds.
inline QString pdfText(const QString& pdf)
{
    return runTool("pdftotext", { "-layout", pdf, "-" });
}

inline QString pdfInfo(const QString& pdf)
{
    return runTool("pdfinfo", { pdf });
}

// -1 when unreadable.
inline int pdfPages(const QString& pdf)
{
    for (const QString& line : pdfInfo(pdf).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Page 1 and on.
inline bool landscapePage(const QString& pdf, int page)
{
    const QString info
        = runTool("pdfinfo", { "-f", QString::number(page), "-l", QString::number(page), pdf });
    const int at = info.indexOf(" size:");
    const QStringList size = info.mid(at + 6).trimmed().split(' ');
    return size.size() > 2 && size.at(0).toDouble() > size.at(2).toDouble();
}

// The names of the fonts a PDF uses, as pdffonts lists them ("ABCDEF+Face").
inline QStringList pdfFontNames(const QString& pdf)
{
    QStringList names;
    const QStringList lines = runTool("pdffonts", { pdf }).split('\n', Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) // below the heading and its rule
        names << lines.at(i).section(' ', 0, 0, QString::SectionSkipEmpty);
    return names;
}

// Where each word of page 1 sits, in points from the top-left corner, as
// pdftotext -bbox reads it; a word met twice keeps its first place.
inline QMap<QString, QPointF> pdfWordPlaces(const QString& pdf)
{
    QMap<QString, QPointF> places;
    const QString html = runTool("pdftotext", { "-bbox", "-f", "1", "-l", "1", pdf, "-" });
    const QRegularExpression word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" "
                                  "yMax=\"[\\d.]+\">([^<]*)</word>");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!places.contains(m.captured(3)))
            places.insert(
                m.captured(3), QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return places;
}

// Page 1 and on, in 8-bit grey; null when it cannot be rasterised.
inline QImage pdfGreyPage(const QString& pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath("page");
    runTool("pdftoppm",
        { "-gray", "-r", QString::number(dpi), "-f", QString::number(page), "-l",
            QString::number(page), "-singlefile", "-png", pdf, prefix });
    return QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
}
