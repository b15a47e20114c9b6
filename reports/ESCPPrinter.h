#pragma once

#include <QObject>

#include <memory>

class QImage;
class QSerialPort;
class QString;

// Sends a 1-bit raster image to an ESC/POS thermal printer on a serial port
// (USB or Bluetooth virtual port, 9600 8N1): bands of 100 rows with GS v 0,
// a pause after each band, then print-and-feed. The printer has no flow
// control and reports nothing back, so the pauses are its pacing. GUI thread.
class ESCPPrinter : public QObject
{
    Q_OBJECT

public:
    static constexpr int BandRows = 100;
    static constexpr int DefaultBandPauseMs = 1700;
    static constexpr int DefaultFinalPauseMs = 1000;
    // One write may wait this long for the port to take its bytes; longer
    // means the printer stalled (off, out of range, out of paper).
    static constexpr int DefaultWriteTimeoutMs = 5000;

    explicit ESCPPrinter(QObject* parent = nullptr);
    ~ESCPPrinter() override;

    bool open(const QString& portName); // false leaves the printer closed
    void close(); // nothing when closed
    bool isOpen() const { return m_port != nullptr; }

    // Sends the image, any format (converted to 1 bit, set bit = dark dot);
    // a last band may be shorter than 100 rows. A write that fails or times
    // out closes the port and throws std::runtime_error with a translated
    // text; so does printing while closed.
    void print(const QImage& image);

    void setPauses(int bandPauseMs, int finalPauseMs);
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms; }
    int writeTimeout() const { return m_writeTimeoutMs; }
    // What printers constructed afterwards start with; tests shorten them.
    static void setDefaultTiming(int bandPauseMs, int finalPauseMs, int writeTimeoutMs);

signals:
    void progress(int percent);

private:
    void send(const char* data, int count);
    void pause(int ms);
    [[noreturn]] void fail();

    std::unique_ptr<QSerialPort> m_port; // null while closed
    int m_bandPauseMs;
    int m_finalPauseMs;
    int m_writeTimeoutMs;
};
