/*
 * Drives ESCPPrinter, directly or through TECGStripReport, against a peer that records what
 * arrives at its port, and compares the stream byte by byte. A job is 2 opening bytes, then bands
 * of up to 100 rows, each with an 8-byte header before its pixels, then 3 closing bytes; a full
 * band 560 pixels wide takes 8 + 100 * 70 = 7008. Progress is signalled once per band as a
 * percentage. The default timing is static, so the fixture shortens it before each test and puts
 * it back afterwards.
 */
#include "ESCPPrinter.h"

#include "TECGStripReport.h"
#include "TReportStudyKit.h"
#include "TStripPrinterPeer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QTransform>

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Bands without the 1.7 s pauses; a stalled write gives up after 1 s.
class ESCPPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override { ESCPPrinter::setDefaultTiming(0, 0, 1000); }
    void TearDown() override
    {
        ESCPPrinter::setDefaultTiming(ESCPPrinter::DefaultBandPauseMs,
            ESCPPrinter::DefaultFinalPauseMs, ESCPPrinter::DefaultWriteTimeoutMs);
    }
};

// Some of these sequences contain zero bytes, at which a QByteArray made from a plain string
// literal would end.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Row r carries the byte r % 251 in every column, column 0 the row's low byte
// again xor 0x55: rows and columns are told apart in the recording.
QImage patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    // The value repeats after 251 rows, out of step with the 100-row bands: rows 0, 100 and 200
    // carry those numbers and row 300 carries 49, so a band sent twice or out of order does not
    // match.
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x)
            line[x] = static_cast<uchar>(y % 251);
        // Marks where a row begins, so data shifted by one byte shows: row 5 starts with 0x50 and
        // goes on with 0x05.
        line[0] = static_cast<uchar>((y & 0xFF) ^ 0x55);
    }
    return image;
}

// The lambda is called directly from the signal, so the list is complete when print returns.
// Opening is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<int> printTo(TStripPrinterPeer& peer, const QImage& image)
{
    std::vector<int> progress;
    ESCPPrinter printer;
    QObject::connect(&printer, &ESCPPrinter::progress, [&](int p) { progress.push_back(p); });
    EXPECT_TRUE(printer.open(peer.portName()));
    printer.print(image);
    printer.close();
    return progress;
}

} // namespace

TEST_F(ESCPPrinterTest, StripImageGoesOutAsTwentyFiveBandsOfSeventyBytesARow)
{
    TStripPrinterPeer peer;
    ASSERT_TRUE(peer.isOpen());
    const QImage image = patternImage(560, 2500);
    // 560 pixels fill 70 bytes, but QImage pads its lines to a multiple of four, hence 72.
    ASSERT_EQ(image.bytesPerLine(), 72) << "the padding that must not be sent";
    const std::vector<int> progress = printTo(peer, image);

    // 2 + 25 * 7008 + 3 = 175205. The wait comes first because the bytes reach the peer through
    // the port, not at the moment print returns.
    ASSERT_TRUE(peer.waitForBytes(175205));
    const QByteArray sent = peer.bytes();
    ASSERT_EQ(sent.size(), 175205);
    EXPECT_EQ(sent.left(2), hex("1b40"));
    EXPECT_EQ(sent.right(3), hex("1b6405"));
    for (int k = 0; k < 25; ++k) {
        const int at = 2 + 7008 * k;
        // The fifth byte, 0x46, is the 70 bytes of a row and the seventh, 0x64, the 100 rows, each
        // followed by its high byte.
        ASSERT_EQ(sent.mid(at, 8), hex("1d76300046006400")) << "band " << k;
        // The first, an inner and the last row of the band, so a slip at either edge is found.
        for (int row : { 0, 57, 99 }) {
            const int y = 100 * k + row;
            const QByteArray expected(reinterpret_cast<const char*>(image.constScanLine(y)), 70);
            ASSERT_EQ(sent.mid(at + 8 + 70 * row, 70), expected) << "row " << y;
        }
    }
    std::vector<int> expected;
    for (int p = 4; p <= 100; p += 4)
        expected.push_back(p);
    EXPECT_EQ(progress, expected);
}

// With short pauses set: while the printer pauses after a band, the peer
// holds exactly the bands reported so far and nothing of the next; each band
// waits at least the band pause, and after the last one come its pause, the
// feed and the final pause before print returns.
TEST_F(ESCPPrinterTest, PausesAfterEveryBandAndAfterTheFeed)
{
    const qint64 bandPause = 150, finalPause = 250; // ms; over one 100 ms step each
    ESCPPrinter::setDefaultTiming(int(bandPause), int(finalPause), 1000);
    TStripPrinterPeer peer;
    ASSERT_TRUE(peer.isOpen());
    const int bands = 4;
    // 2 + 28032 + 3 = 28037 bytes for the four bands.
    const int total = 2 + bands * 7008 + 3;
    ESCPPrinter printer;
    ASSERT_TRUE(printer.open(peer.portName()));
    QElapsedTimer clock;
    std::vector<qint64> reported; // ns, at each band's progress
    QObject::connect(
        &printer, &ESCPPrinter::progress, [&](int) { reported.push_back(clock.nsecsElapsed()); });
    // Runs only while the printer lets events through, that is in its pauses.
    std::set<int> pausedAfter;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int done = int(reported.size());
        // Progress has been signalled for this many bands, so the opening bytes and that many
        // whole bands must have been sent.
        const int sent = 2 + done * 7008;
        pausedAfter.insert(done);
        ASSERT_TRUE(peer.waitForBytes(sent)) << "band " << done;
        // Nothing is written while this runs: what the peer has is all there is.
        const int held = peer.bytes().size();
        if (done < bands) {
            EXPECT_EQ(held, sent) << "after band " << done;
        } else {
            // After the last band the probe may run before the closing bytes, in the band's pause,
            // or after them, in the final pause; both sizes are right.
            EXPECT_TRUE(held == sent || held == total) << held;
        }
    });
    probe.start();
    clock.start();
    printer.print(patternImage(560, 100 * bands));
    const qint64 returned = clock.nsecsElapsed();
    probe.stop();
    printer.close();

    // Zero is absent because no events are let through before the first band is reported; each of
    // the four numbers proves a pause in which the probe ran.
    EXPECT_EQ(pausedAfter, (std::set<int> { 1, 2, 3, 4 }));
    ASSERT_EQ(reported.size(), size_t(bands));
    const qint64 ms = 1000000;
    for (int k = 1; k < bands; ++k)
        EXPECT_GE(reported[k] - reported[k - 1], (bandPause - 1) * ms) << "after band " << k;
    // One millisecond of tolerance for timer rounding: 150 + 250 - 1 = 399 ms at least.
    EXPECT_GE(returned - reported.back(), (bandPause + finalPause - 1) * ms);
    ASSERT_TRUE(peer.waitForBytes(total));
    EXPECT_EQ(peer.bytes().size(), total);
    EXPECT_TRUE(peer.bytes().endsWith(hex("1b6405")));
}

TEST_F(ESCPPrinterTest, ShortLastBandAndNonMonoImages)
{
    {
        SCOPED_TRACE("250 rows: two full bands and one of 50");
        TStripPrinterPeer peer;
        const std::vector<int> progress = printTo(peer, patternImage(560, 250));
        // The last band carries only its own 50 rows, 50 * 70 = 3500 bytes, and is not filled up
        // to 100.
        const int total = 2 + 2 * (8 + 7000) + 8 + 3500 + 3;
        ASSERT_TRUE(peer.waitForBytes(total));
        const QByteArray sent = peer.bytes();
        ASSERT_EQ(sent.size(), total);
        // The header gives the real height, 0x32 or 50 rows, in place of 0x64.
        EXPECT_EQ(sent.mid(2 + 2 * 7008, 8), hex("1d76300046003200"));
        // Progress counts rows, not bands: 100, 200 and 250 of 250 rows are 40, 80 and 100
        // percent.
        EXPECT_EQ(progress, (std::vector<int> { 40, 80, 100 }));
    }
    {
        SCOPED_TRACE("RGB: dark pixels become dots, light ones stay blank");
        // 16 pixels make 2 bytes a row, so the 100 rows take the 200 bytes expected below.
        QImage rgb(16, 100, QImage::Format_RGB32);
        rgb.fill(Qt::white);
        for (int y = 0; y < 100; ++y)
            rgb.setPixel(0, y, qRgb(0, 0, 0)); // leftmost dot of each row
        TStripPrinterPeer peer;
        printTo(peer, rgb);
        ASSERT_TRUE(peer.waitForBytes(2 + 8 + 200 + 3));
        const QByteArray sent = peer.bytes();
        ASSERT_EQ(sent.size(), 2 + 8 + 200 + 3);
        EXPECT_EQ(sent.mid(2, 8), hex("1d76300002006400"));
        // The first two rows: the leftmost pixel is the highest bit of a row's first byte, and a
        // set bit is a black dot.
        EXPECT_EQ(sent.mid(10, 4), hex("80008000"));
    }
}

TEST_F(ESCPPrinterTest, OpenFailsOnAbsentOrBusyPortAndLeavesItClosed)
{
    ESCPPrinter printer;
    EXPECT_FALSE(printer.open("/dev/ttyVX-absent"));
    EXPECT_FALSE(printer.open(QString()));
    EXPECT_FALSE(printer.isOpen());
    // Closing a printer that never opened must do no harm.
    printer.close();
    EXPECT_FALSE(printer.isOpen());
    EXPECT_THROW(printer.print(patternImage(560, 100)), std::runtime_error) << "closed";

    TStripPrinterPeer peer;
    ESCPPrinter first;
    ASSERT_TRUE(first.open(peer.portName()));
    // The port is held by the first printer, which stays in scope, so a second open on the same
    // name must be refused.
    EXPECT_FALSE(printer.open(peer.portName())) << "busy";
    EXPECT_FALSE(printer.isOpen());
}

TEST_F(ESCPPrinterTest, StalledOrUnpluggedPrinterEndsWithAnErrorAndAClosedPort)
{
    struct Case
    {
        const char* name;
        TStripPrinterPeer::Fault fault;
        const char* text;
    };
    for (const Case& c :
        { Case { "stalls", TStripPrinterPeer::Fault::Stall, "stopped taking data" },
            Case { "closes", TStripPrinterPeer::Fault::Close,
                "connection to the printer was lost" } }) {
        SCOPED_TRACE(c.name);
        TStripPrinterPeer peer(c.fault, 20000);
        ESCPPrinter printer;
        int last = 0;
        QObject::connect(&printer, &ESCPPrinter::progress, [&](int p) { last = p; });
        ASSERT_TRUE(printer.open(peer.portName()));
        QElapsedTimer clock;
        clock.start();
        std::string message;
        // The message stays empty if print returns normally, and the search for the text below
        // then fails.
        try {
            printer.print(patternImage(560, 2500));
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        // The test has not called close, so print itself must have closed the port before
        // throwing.
        EXPECT_FALSE(printer.isOpen());
        EXPECT_LT(last, 100) << "no band after the fault counted as printed";
        // One write time-out and the bytes the port's buffers took; far below
        // the 25 s a hang per band would take.
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_FALSE(peer.bytes().endsWith(hex("1b6405")));
    }
}

TEST_F(ESCPPrinterTest, StripReportOnAPortThatDoesNotOpenSendsNothing)
{
    TReportStudyKit kit("ECG");
    TECGStripReport strip(kit.study);
    int progress = 0;
    QObject::connect(&strip, &TECGStripReport::progress, [&](int) { ++progress; });
    try {
        strip.print("Printer1");
        // Reached only if print did not throw; it fails the test and returns from it.
        FAIL() << "printed";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot connect to printer (please check it is turned on)");
    }
    EXPECT_EQ(progress, 0);
}

TEST_F(ESCPPrinterTest, StripOfARealStudyPrintsTextRowsFirstAndBlankMarginsClear)
{
    TReportStudyKit kit("ECG");
    ASSERT_TRUE(kit.demo.signal) << "demo recording";
    TStripPrinterPeer peer;
    TECGStripReport strip(kit.study);
    std::vector<int> progress;
    QObject::connect(&strip, &TECGStripReport::progress, [&](int p) { progress.push_back(p); });
    strip.print(peer.portName());
    ASSERT_TRUE(peer.waitForBytes(175205));
    const QByteArray sent = peer.bytes();
    ASSERT_EQ(sent.size(), 175205);
    EXPECT_EQ(progress.size(), 25u);
    EXPECT_EQ(progress.back(), 100);
    // Counts the dots of one printed row by finding its band and its place there: row 600 starts
    // at 2 + 7008 * 6 + 8 = 42058.
    auto rowBits = [&](int row) {
        const int at = 2 + 7008 * (row / 100) + 8 + 70 * (row % 100);
        int bits = 0;
        for (int i = 0; i < 70; ++i)
            bits += qPopulationCount(static_cast<quint8>(sent.at(at + i)));
        return bits;
    };
    // Printed rows are the image's columns: 0-499 the text, then the traces.
    for (int row : { 0, 1, 2, 496, 497, 498 })
        EXPECT_EQ(rowBits(row), 0) << "blank row " << row;
    int text = 0;
    for (int row = 5; row < 200; ++row)
        text += rowBits(row);
    EXPECT_GT(text, 500) << "patient, date and intervals";
    int traces = 0;
    // Every tenth row from 600 to 2490 makes 190 samples; more than 180 must have ink, so up to
    // nine blank ones are tolerated.
    for (int row = 600; row < 2500; row += 10)
        traces += rowBits(row) > 0 ? 1 : 0;
    EXPECT_GT(traces, 180) << "every trace row has ink";
}
