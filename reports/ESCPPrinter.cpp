/*
 * Opens a serial port and streams a picture to it in bands, waiting for the port after each write
 * and pausing after each band. print gets its bits from rasterOf, then sends an opening command,
 * the bands with their headers and a closing feed through send. Trouble in send goes to fail,
 * which closes the port before it throws, so printing again needs a new open. The timing defaults
 * are shared by the process and copied at construction, so changing them leaves existing printers
 * as they were.
 */
#include "ESCPPrinter.h"

#include <QCoreApplication>
#include <QImage>
#include <QSerialPort>
#include <QString>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace {

int g_bandPauseMs = ESCPPrinter::DefaultBandPauseMs;
int g_finalPauseMs = ESCPPrinter::DefaultFinalPauseMs;
int g_writeTimeoutMs = ESCPPrinter::DefaultWriteTimeoutMs;

// The bits as the printer takes them: most significant first, 1 = dot.
QImage rasterOf(const QImage& image)
{
    // A picture already in this format passes unchanged and its colour table is not consulted: a
    // set bit becomes a dot.
    if (image.format() == QImage::Format_Mono)
        return image;
    if (image.format() == QImage::Format_MonoLSB)
        return image.convertToFormat(QImage::Format_Mono);
    QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // The colour table tells which index is darker. When index 1 is the lighter one, the bits are
    // flipped so that a set bit means dark.
    if (mono.colorCount() == 2 && qGray(mono.color(1)) > qGray(mono.color(0)))
        mono.invertPixels();
    return mono;
}

} // namespace

ESCPPrinter::ESCPPrinter(QObject* parent)
    : QObject(parent)
    , m_bandPauseMs(g_bandPauseMs)
    , m_finalPauseMs(g_finalPauseMs)
    , m_writeTimeoutMs(g_writeTimeoutMs)
{
}

ESCPPrinter::~ESCPPrinter()
{
    close();
}

void ESCPPrinter::setDefaultTiming(int bandPauseMs, int finalPauseMs, int writeTimeoutMs)
{
    g_bandPauseMs = bandPauseMs;
    g_finalPauseMs = finalPauseMs;
    g_writeTimeoutMs = writeTimeoutMs;
}

void ESCPPrinter::setPauses(int bandPauseMs, int finalPauseMs)
{
    m_bandPauseMs = bandPauseMs;
    m_finalPauseMs = finalPauseMs;
}

bool ESCPPrinter::open(const QString& portName)
{
    close();
    auto port = std::make_unique<QSerialPort>(portName);
    // The serial library's defaults are the printer's line: 9600 8N1, no flow control.
    if (portName.isEmpty() || !port->open(QIODevice::ReadWrite))
        return false;
    m_port = std::move(port);
    return true;
}

void ESCPPrinter::close()
{
    if (!m_port)
        return;
    m_port->close();
    m_port.reset();
}

void ESCPPrinter::fail()
{
    // Read the error before close(), which destroys the port object that holds it.
    const bool stalled = m_port && m_port->error() == QSerialPort::TimeoutError;
    close();
    if (stalled)
        throw std::runtime_error(tr("The printer stopped taking data. Please check that it is "
                                    "turned on, in range and has paper, then print again.")
                                     .toStdString());
    throw std::runtime_error(
        tr("The connection to the printer was lost while printing. Please check the printer and "
           "its connection, then print again.")
            .toStdString());
}

// Every write waits until the port has taken it, within the time-out: the
// printer gives no other sign of life.
void ESCPPrinter::send(const char* data, int count)
{
    if (!m_port || !m_port->isOpen())
        fail();
    if (m_port->write(data, count) != count)
        fail();
    // The time-out covers one wait, not the whole send: a slow port that keeps taking bytes may
    // use several waits.
    while (m_port->bytesToWrite() > 0)
        if (!m_port->waitForBytesWritten(m_writeTimeoutMs))
            fail();
}

void ESCPPrinter::pause(int ms)
{
    // Repaints go on (the progress bar) while clicks and keys wait.
    while (ms > 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const int step = std::min(ms, 100);
        QThread::msleep(static_cast<unsigned long>(step));
        ms -= step;
    }
}

void ESCPPrinter::print(const QImage& image)
{
    const QImage raster = rasterOf(image);
    // A width of 390 gives 48 bytes, so the last 6 columns are not sent.
    const int rowBytes = raster.width() / 8; // whole bytes only, whatever the line padding
    const int height = raster.height();

    static const char init[] = { 0x1B, 0x40 };
    send(init, sizeof init);
    for (int y = 0; y < height; y += BandRows) {
        const int rows = std::min(BandRows, height - y);
        // The last four bytes are two counts, low byte first: a full band 576 dots wide ends in
        // 72, 0, 100, 0.
        const char header[] = { 0x1D, 0x76, 0x30, 0x00, static_cast<char>(rowBytes & 0xFF),
            static_cast<char>(rowBytes >> 8), static_cast<char>(rows & 0xFF),
            static_cast<char>(rows >> 8) };
        send(header, sizeof header);
        for (int row = y; row < y + rows; ++row)
            send(reinterpret_cast<const char*>(raster.constScanLine(row)), rowBytes);
        // A height of 250 goes out as 100, 100 and 50 rows and reports 40, 80 and 100.
        emit progress((y + rows) * 100 / height);
        pause(m_bandPauseMs);
    }
    static const char feed[] = { 0x1B, 0x64, 0x05 };
    send(feed, sizeof feed);
    pause(m_finalPauseMs);
}
