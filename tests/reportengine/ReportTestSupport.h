/*
 * Builds report templates as XML text, supplies their values, and reads finished PDFs back as
 * text, page counts, sizes and images. Templates nest from the inside out: label or field, then
 * band, page and reports. The reading half runs the Poppler command line tools through one helper
 * and parses what they print, so those tools must be installed. An object that answers the
 * engine's value requests connects the two halves.
 */
#pragma once

#include "TReportEngine.h"

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

// Lets GoogleTest print a failed comparison as readable text. It finds this function through the
// namespace of QString, so it has to stay in the global one.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Small templates built in code: a page is a list of bands, a band a list of fields.
namespace reporttest {

// The attributes go in as they are; values with quotes or angle brackets must be escaped before,
// as label does.
inline QString field(const QString& attributes)
{
    return QStringLiteral("<TContainerField %1/>").arg(attributes);
}

inline QString band(const QString& type, int height, const QString& fields = QString(),
    const QString& extra = QString())
{
    // The last two texts are inserted in one call. Done one after the other, a "%4" inside the
    // first would be taken for a placeholder.
    return QStringLiteral("<ReportBand type=\"%1\" height=\"%2\" %3>%4</ReportBand>")
        .arg(type)
        .arg(height)
        .arg(extra, fields);
}

// A4 with 10 mm margins: 1108 usable units high, 760 wide.
inline QString page(const QString& bands, bool landscape = false)
{
    // Four units are one millimetre: 840 x 1188 is 210 x 297 mm. Landscape swaps the two, which
    // leaves 1108 units across and 760 down.
    return landscape
        ? QStringLiteral("<Report pageWidth=\"1188\" pageHeight=\"840\" marginsLeft=\"40\" "
                         "marginsRight=\"40\" marginsTop=\"40\" marginsBottom=\"40\" "
                         "orientation=\"1\">%1</Report>")
              .arg(bands)
        : QStringLiteral("<Report pageWidth=\"840\" pageHeight=\"1188\" marginsLeft=\"40\" "
                         "marginsRight=\"40\" marginsTop=\"40\" marginsBottom=\"40\" "
                         "orientation=\"0\">%1</Report>")
              .arg(bands);
}

inline QString reports(const QString& pages)
{
    return QStringLiteral("<Reports>%1</Reports>").arg(pages);
}

// A black label showing the value text.
inline QString label(const QString& value, int left = 0, int top = 0, int width = 700,
    int height = 40, const QString& extra = QString())
{
    // Tags such as <Page> stand inside an XML attribute, so they are escaped here and come back
    // when the template is parsed.
    QString escaped = value.toHtmlEscaped();
    return field(QStringLiteral("type=\"label\" left=\"%1\" top=\"%2\" width=\"%3\" height=\"%4\" "
                                "fontColor=\"rgba(0,0,0,255)\" value=\"%5\" %6")
                     .arg(left)
                     .arg(top)
                     .arg(width)
                     .arg(height)
                     .arg(escaped, extra));
}

// Answers setValue from a function of (name, recNo, reportPage).
class TAnswers
{
public:
    using Answer = std::function<QString(const QString& name, int recNo, int reportPage)>;

    TAnswers(TReportEngine& engine, Answer answer)
        : m_answer(std::move(answer))
    {
        // The connection holds this object's address and has no context object to end it. The
        // object must therefore stay in place and outlive the engine's last print.
        QObject::connect(&engine, &TReportEngine::setValue,
            [this](int& recNo, QString& name, QVariant& value, int reportPage) {
                requests.append(name);
                value = m_answer(name, recNo, reportPage);
            });
    }

    // The requested names in order, repeats included.
    QStringList requests;

private:
    Answer m_answer;
};

struct TRunResult
{
    int exitCode = -1;
    QString out;
};

inline TRunResult run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    // A crashed program gives -1 instead of its exit code. Only standard output is returned.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()) };
}

inline int pdfPages(const QString& pdf)
{
    const QString info = run("pdfinfo", { pdf }).out;
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    // No such line, for instance because the PDF is missing or unreadable; -1 differs from every
    // real count.
    return -1;
}

// Size line of one page as pdfinfo prints it, e.g. "841.89 x 595.28 pts (A4)".
inline QString pdfPageSize(const QString& pdf, int page)
{
    // With a page range pdfinfo prints "Page    1 size:", the number padded to four columns, hence
    // the padding below.
    const QString info
        = run("pdfinfo", { "-f", QString::number(page), "-l", QString::number(page), pdf }).out;
    for (const QString& line : info.split('\n'))
        if (line.startsWith(
                QStringLiteral("Page %1 size:").arg(QString::number(page).rightJustified(4))))
            return line.mid(line.indexOf(':') + 1).trimmed();
    return QString();
}

// Page 0 means the whole document; pages count from 1.
inline QString pdfText(const QString& pdf, int page = 0)
{
    QStringList args { "-layout" };
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    // The dash sends the text to standard output, where run collects it.
    args << pdf << "-";
    // Fonts with ligatures give "ﬁ" for "fi": compare letters, not glyphs.
    QString text = run("pdftotext", args).out;
    const char* const ligatures[][2] = { { "\uFB00", "ff" }, { "\uFB01", "fi" }, { "\uFB02", "fl" },
        { "\uFB03", "ffi" }, { "\uFB04", "ffl" }, { "\uFB05", "st" }, { "\uFB06", "st" } };
    for (const auto& l : ligatures)
        text.replace(QString::fromUtf8(l[0]), QLatin1String(l[1]));
    return text;
}

inline QImage pdfImage(const QString& pdf, int page, int dpi = 50)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath("page");
    // With -singlefile the name is just the prefix and ".png", without a page number.
    run("pdftoppm",
        { "-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
            "-singlefile", "-png", pdf, prefix });
    // Loaded into memory before the folder is deleted on return. The image is null if no picture
    // was written.
    return QImage(prefix + ".png");
}

} // namespace reporttest

#include <QObject>
#include <QUrl>

// Stands in for the desktop's viewer: counts the URLs handed to it.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // The desktop services call this by its name, so it has to remain a slot with this signature.
    void openUrl(const QUrl& url) { urls.append(url); }
};
