#include "EcgReviewWindow.h"

#include "ESCPPrinter.h"
#include "QBeatDisplay.h"
#include "QSignalBrowseDisplay.h"
#include "ReportDialog.h"
#include "StudyDialog.h"
#include "TAverageBeat.h"
#include "TBeatDelineator.h"
#include "TCutTexts.h"
#include "TDisplayMenu.h"
#include "TDisplayMenuChoice.h"
#include "TECGStripReport.h"
#include "TFileHandle.h"
#include "TIirFilterSet.h"
#include "TModalPoller.h"
#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TProgramLanguage.h"
#include "TReviewAnnotations.h"
#include "TReviewStudyKit.h"
#include "TStripPrinterPeer.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTransform>
#include <QTranslator>
#include <QTreeWidget>

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

const QStringList TwelveLeads
    = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6" };

// Beats every 0.8 s for beatSeconds, then a flat line: P at -0.16 s, the QRS
// at 0 and T at +0.25 s around each R. Lead c's QRS is scaled by qrs[c].
double syntheticSample(int c, int i, double beatSeconds, const std::vector<double>& qrs)
{
    const double t = i / 500.0;
    if (t > beatSeconds)
        return 0.0;
    const double r = 0.5 + std::round((t - 0.5) / 0.8) * 0.8;
    const double d = t - r;
    auto bump = [d](double at, double width, double height) {
        return height * std::exp(-0.5 * std::pow((d - at) / width, 2));
    };
    const double k = c < static_cast<int>(qrs.size()) ? qrs[c] : 1.0;
    return bump(-0.16, 0.02, 120.0) + k * bump(0.0, 0.012, 1500.0) + bump(0.25, 0.04, 300.0);
}

void createSynthetic(TReviewStudyKit& kit, int seconds, double beatSeconds,
    std::vector<double> qrs = { 1.0, 1.0, 1.0 })
{
    kit.create(TwelveLeads, 500, seconds * 500, [=](int c, int i) {
        return static_cast<int>(std::lround(syntheticSample(c, i, beatSeconds, qrs)));
    });
}

struct TWindowParts
{
    explicit TWindowParts(EcgReviewWindow& window)
        : beat(window.findChild<QBeatDisplay*>("beatDisplay"))
        , browser(window.findChild<QSignalBrowseDisplay*>("ecgDisplay1"))
        , tabs(window.findChild<QTabWidget*>("tabs"))
        , conclusion(window.findChild<QTextEdit*>("textConclusion"))
        , events(window.findChild<QTreeWidget*>("treeEvents"))
        , hr(window.findChild<QLabel*>("lblHR"))
        , time(window.findChild<QLabel*>("lblTotalElapsedTime"))
    {
    }
    double cursor(int i) const { return beat->cursorPosition(i); }

    QBeatDisplay* beat;
    QSignalBrowseDisplay* browser;
    QTabWidget* tabs;
    QTextEdit* conclusion;
    QTreeWidget* events;
    QLabel* hr;
    QLabel* time;
};

struct TStored
{
    double channel, p, qrsOn, qrsOff, t, rr, axis;
};

TStored stored(TStudy* study)
{
    const TResultSet& r = *study->m_results;
    return { r.m_measurementChannel->m_value, r.m_POnset->m_value, r.m_QRSOnset->m_value,
        r.m_QRSOffset->m_value, r.m_TOffset->m_value, r.m_avgRRInterval->m_value,
        r.m_QRSAxis->m_value };
}

// Shown as the main window shows it: the average takes the beats before the
// right edge of the page, so the page needs its width.
void showWindow(EcgReviewWindow& window)
{
    window.resize(1400, 800);
    window.show();
}

// The first opening's measurement has run once the lead is stored.
bool waitForFirstMeasurement(TStudy* study)
{
    return QTest::qWaitFor([&] { return stored(study).channel >= 0.0; }, 10000);
}

} // namespace

TEST(EcgReviewWindow, FirstOpeningMeasuresTheAverageOfTheFirstPage)
{
    TReviewStudyKit kit;
    if (!kit.createDemo())
        GTEST_SKIP() << "res/ecg500.dat is not in the checkout";
    QSettings().setValue("EcgReviewWindow/MeasurementLead", "II");

    EcgReviewWindow window(nullptr, kit.study);

    showWindow(window);
    TWindowParts parts(window);
    EXPECT_EQ(window.windowTitle().left(14), "Pérez, María -");
    ASSERT_TRUE(waitForFirstMeasurement(kit.study));
    EXPECT_EQ(window.measurementLead(), 1);

    // Measured on the beats of the page, not on an empty average.
    TAverageBeat* average = window.averageBeat();
    ASSERT_GT(average->beatCount(), 0);
    const TStored s = stored(kit.study);
    EXPECT_EQ(s.channel, 1.0);
    EXPECT_NEAR(s.rr, average->meanRR(), 1e-12);
    EXPECT_GT(s.rr, 0.3);

    // The cursors are the delineator's points on the same average, within a sample.
    TBeatDelineator delineator;
    delineator.delineate(average->channelAverage(1), 500, average->preSamples(),
        static_cast<int>(500 * average->meanRR()));
    const struct
    {
        int cursor, point;
        double value;
    } points[] = {
        { QBeatDisplay::POn, delineator.pOnset(), s.p },
        { QBeatDisplay::QrsOn, delineator.qrsOnset(), s.qrsOn },
        { QBeatDisplay::QrsOff, delineator.qrsOffset(), s.qrsOff },
        { QBeatDisplay::TOff, delineator.tOffset(), s.t },
    };
    for (const auto& p : points) {
        ASSERT_GT(p.point, 0) << p.cursor;
        EXPECT_NEAR(parts.cursor(p.cursor), p.point / 500.0, 1.0 / 500) << p.cursor;
        EXPECT_NEAR(p.value, parts.cursor(p.cursor) - 0.45, 1e-12) << p.cursor;
    }
    EXPECT_LT(s.p, s.qrsOn);
    EXPECT_LT(s.qrsOn, 0.0);
    EXPECT_GT(s.qrsOff, 0.0);
    EXPECT_LT(s.qrsOff, s.t);
    EXPECT_GT(s.axis, -180.0);
    EXPECT_LE(s.axis, 180.0);
    EXPECT_NEAR(s.axis,
        window.qrsAxis(static_cast<int>(parts.cursor(QBeatDisplay::QrsOn) * 500),
            static_cast<int>(parts.cursor(QBeatDisplay::QrsOff) * 500)),
        1e-9);
}

// The detector gives the first five beats no mean RR. Until the page starts
// before a beat that has one, the rate reads "---", never the form's "0";
// as opened and as opened again.
TEST(EcgReviewWindow, HeartRateWaitsForABeatWithAMeanRr)
{
    TReviewStudyKit kit;
    createSynthetic(kit, 30, 30.0);
    TBeatList* beats = kit.study->m_beatFile.get();
    TBeat first;
    int index = 0;
    while (beats->get(index, first) && !(first.globalValue(TBeat::GlobalMeanRr) > 0.0))
        ++index;
    ASSERT_GE(index, 5);
    ASSERT_LT(index, beats->count());
    const std::string rate
        = std::to_string(static_cast<int>(60.0 / first.globalValue(TBeat::GlobalMeanRr)));
    for (const char* opening : { "opened", "reopened" }) {
        SCOPED_TRACE(opening);
        if (QString(opening) == "reopened")
            kit.reopen();
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        const TWindowParts parts(window);
        EXPECT_EQ(parts.time->text().toStdString(), " 0:00");
        EXPECT_EQ(parts.hr->text().toStdString(), "---");
        parts.browser->setStartTime(1.0);
        EXPECT_EQ(parts.hr->text().toStdString(), "---");
        parts.browser->setStartTime(first.startTime - 0.05);
        EXPECT_EQ(parts.hr->text().toStdString(), rate);
        parts.browser->setStartTime(0.0);
        EXPECT_EQ(parts.hr->text().toStdString(), rate) << "kept where the beats have no mean RR";
    }
}

// Every tab's texts read whole at the smallest screen, in the font the
// program gets on X: in Spanish, which the program shows, without a tooltip;
// in English, whose texts are the form's own, a tooltip may show them whole.
TEST(EcgReviewWindow, TextsReadWholeInEnglishAndSpanish)
{
    TReviewStudyKit kit;
    createSynthetic(kit, 30, 30.0);
    const TProgramStyle style;
    ASSERT_TRUE(style.loaded());
    const TXDefaultFont font;
    for (const char* language : { "en", "es" }) {
        SCOPED_TRACE(language);
        const bool spanish = QString(language) == "es";
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        {
            EcgReviewWindow window(nullptr, kit.study);
            window.resize(1366, 768);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto* tabs = window.findChild<QTabWidget*>("tabs");
            for (int tab = 0; tab < tabs->count(); ++tab) {
                SCOPED_TRACE(tabs->tabText(tab).toStdString());
                tabs->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                EXPECT_EQ(cutTexts(&window, !spanish), "");
            }
        }
    }
}

TEST(EcgReviewWindow, AxisOfSyntheticLeadsIAndIII)
{
    const struct
    {
        double leadI, leadIII, axis;
    } cases[] = { { 1.0, 1.0, 60.0 }, { 1.0, -0.5, 0.0 }, { 0.0, 1.0, 90.0 } };
    for (const auto& c : cases) {
        TReviewStudyKit kit;
        createSynthetic(kit, 20, 20.0, { c.leadI, 1.0, c.leadIII });
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        ASSERT_TRUE(waitForFirstMeasurement(kit.study));
        // QRS cursors around the R at 0.45 s.
        EXPECT_NEAR(window.qrsAxis(200, 250), c.axis, 1.0) << c.leadI << " " << c.leadIII;
    }
}

TEST(EcgReviewWindow, ReopenKeepsCursorsMarksAndALateConclusion)
{
    TReviewStudyKit kit;
    if (!kit.createDemo())
        GTEST_SKIP() << "res/ecg500.dat is not in the checkout";
    double qrsOn = 0.0;
    {
        auto window = std::make_unique<EcgReviewWindow>(nullptr, kit.study);
        showWindow(*window);
        TWindowParts parts(*window);
        ASSERT_TRUE(waitForFirstMeasurement(kit.study));
        // A hand-placed QRS onset, a new mark and a conclusion typed just before closing.
        qrsOn = parts.cursor(QBeatDisplay::QrsOn) - 0.01;
        parts.beat->setCursorPosition(QBeatDisplay::QrsOn, qrsOn);
        emit parts.beat->cursorChanged();
        window->findChild<QPushButton*>("btnAddEvent")->click();
        QTest::keyClicks(parts.conclusion, "Ritmo sinusal");
        window.reset();
    }
    const TStored before = stored(kit.study);
    EXPECT_NEAR(before.qrsOn, qrsOn - 0.45, 1e-12);
    EXPECT_STREQ(kit.study->property("conclusion"), "Ritmo sinusal");

    kit.reopen();
    ASSERT_NE(kit.study, nullptr);
    {
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        TWindowParts parts(window);
        // The first average tick (200 ms) comes after the 50 ms at which an
        // automatic measurement, which must not come, would have run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
        const TStored after = stored(kit.study);
        EXPECT_NEAR(after.qrsOn, before.qrsOn, 1e-9);
        EXPECT_NEAR(after.p, before.p, 1e-9);
        EXPECT_NEAR(after.t, before.t, 1e-9);
        EXPECT_NEAR(parts.cursor(QBeatDisplay::QrsOn), qrsOn, 1e-9);
        EXPECT_EQ(parts.conclusion->toPlainText(), "Ritmo sinusal");
        ASSERT_EQ(parts.events->topLevelItemCount(), 1);
        EXPECT_EQ(parts.events->topLevelItem(0)->text(0), "00:00");
    }

    // No P wave stored (0.0): only the P cursor is placed again, the others stay.
    kit.study->m_results->m_POnset->m_value = 0.0;
    {
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        TWindowParts parts(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stored(kit.study).p != 0.0; }, 10000));
        const TStored after = stored(kit.study);
        EXPECT_NEAR(after.qrsOn, before.qrsOn, 1e-9);
        EXPECT_NEAR(after.qrsOff, before.qrsOff, 1e-9);
        EXPECT_NEAR(after.t, before.t, 1e-9);
        EXPECT_NEAR(after.p, before.p, 1.0 / 500);
    }
}

TEST(EcgReviewWindow, RefusesStoredLeadsAndPositionsItCannotUse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double channel, qrsOn;
        int lead;
    } cases[] = {
        { nan, 0.0, 1 },
        { inf, 0.0, 1 },
        { 99.0, 0.0, 1 },
        { -3.0, 0.0, 1 },
        { 2.7, 50.0, 2 }, // a QRS onset far outside the segment is kept inside it
        { 0.0, -1e300, 0 },
    };
    for (const auto& c : cases) {
        TReviewStudyKit kit;
        createSynthetic(kit, 20, 20.0);
        QSettings().setValue("EcgReviewWindow/MeasurementLead", "II");
        TResultSet& r = *kit.study->m_results;
        r.m_measurementChannel->m_value = c.channel;
        r.m_POnset->m_value = -0.2;
        r.m_QRSOnset->m_value = c.qrsOn;
        r.m_QRSOffset->m_value = 0.05;
        r.m_TOffset->m_value = nan;
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        TWindowParts parts(window);
        EXPECT_EQ(window.measurementLead(), c.lead) << c.channel;
        for (int cursor : { 0, 3, 4, 6 }) {
            EXPECT_GE(parts.cursor(cursor), 0.0) << c.channel;
            EXPECT_LE(parts.cursor(cursor), 1.0) << c.channel;
        }
        const bool usable = c.lead != 1;
        if (usable) {
            EXPECT_NEAR(parts.cursor(QBeatDisplay::POn), 0.25, 1e-9) << c.channel;
        }
        // The unset ones are measured; with a usable lead the stored P onset stays.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::isfinite(r.m_TOffset->m_value) && r.m_TOffset->m_value > 0.0; },
            10000))
            << c.channel;
        if (usable) {
            EXPECT_NEAR(r.m_POnset->m_value, -0.2, 1e-9) << c.channel;
        } else {
            EXPECT_NE(r.m_POnset->m_value, -0.2) << c.channel;
        }
        EXPECT_EQ(r.m_measurementChannel->m_value, c.lead) << c.channel;
    }
}

TEST(EcgReviewWindow, FilterScrollAndAutoMeasurementStoreNoZeros)
{
    TReviewStudyKit kit;
    createSynthetic(kit, 80, 10.0); // beats only in the first 10 s
    EcgReviewWindow window(nullptr, kit.study);
    showWindow(window);
    TWindowParts parts(window);
    ASSERT_TRUE(waitForFirstMeasurement(kit.study));
    const TStored good = stored(kit.study);
    ASSERT_NE(good.qrsOn, 0.0);
    ASSERT_NE(good.axis, -999.0);

    // A filter change empties the average; a scroll with neither the panel
    // nor the tab shown must not cancel the recomputation.
    parts.tabs->setCurrentIndex(1);
    window.displayMenu()->setAverageBeatVisible(false);
    window.findChild<QPushButton*>("btnFilterLowpass")->click();
    EXPECT_EQ(window.averageBeat()->signal(), window.filters()->output());
    EXPECT_FALSE(window.filters()->lowPassOn());
    EXPECT_TRUE(window.isAverageDirty());
    parts.browser->scrollBar()->setValue(parts.browser->scrollBar()->value() + 1);
    EXPECT_TRUE(window.isAverageDirty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
    EXPECT_GT(window.averageBeat()->beatCount(), 0);

    // Scrolled past every beat: the average is empty and the rate unknown.
    parts.tabs->setCurrentIndex(0);
    parts.browser->setStartTime(60.0);
    parts.browser->scrollBar()->setValue(parts.browser->scrollBar()->value() + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
    EXPECT_EQ(window.averageBeat()->beatCount(), 0);
    EXPECT_EQ(parts.hr->text(), "---");
    EXPECT_EQ(parts.time->text(), " 1:00");

    // Auto measurement and a lead change on an empty average keep the stored values.
    QMenu* menu = window.showBeatMenu(parts.beat, QPoint());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 12 + 2);
    EXPECT_TRUE(actions[0]->isChecked());
    actions.last()->trigger();
    actions[2]->trigger();
    const TStored after = stored(kit.study);
    EXPECT_EQ(after.channel, 2.0);
    EXPECT_DOUBLE_EQ(after.p, good.p);
    EXPECT_DOUBLE_EQ(after.qrsOn, good.qrsOn);
    EXPECT_DOUBLE_EQ(after.qrsOff, good.qrsOff);
    EXPECT_DOUBLE_EQ(after.t, good.t);
    EXPECT_DOUBLE_EQ(after.rr, good.rr);
    EXPECT_DOUBLE_EQ(after.axis, good.axis);
    EXPECT_NEAR(good.rr, 0.8, 0.01);
}

TEST(EcgReviewWindow, OpensAStudyWithoutSamples)
{
    TReviewStudyKit kit;
    kit.create(TwelveLeads, 500, 0, [](int, int) { return 0; });
    {
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        TWindowParts parts(window);
        ASSERT_TRUE(waitForFirstMeasurement(kit.study));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
        EXPECT_EQ(parts.hr->text(), "---");
        const TStored s = stored(kit.study);
        EXPECT_EQ(s.channel, 0.0);
        EXPECT_EQ(s.qrsOn, 0.0);
        EXPECT_EQ(s.axis, -999.0);
        window.findChild<QPushButton*>("btnFilterBaseline")->click();
        // The filters' rebuild leaves the average for the next tick.
        EXPECT_TRUE(window.isAverageDirty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
        EXPECT_FALSE(window.grab().isNull());
    }
    kit.reopen();
    EXPECT_NE(kit.study, nullptr);
}

TEST(EcgReviewWindow, MeasuresLudbRecordsAsTheirCardiologistsRead)
{
    // The axis classes of the records' own diagnoses, with room for the
    // difference between the hexaxial estimate from I and III and the reading.
    const struct
    {
        const char* record;
        const char* axis;
        double low, high;
    } records[] = {
        { "3", "vertical", 50.0, 110.0 },
        { "10", "left axis deviation", -120.0, 10.0 },
        { "16", "normal", 10.0, 90.0 },
    };
    for (const auto& r : records) {
        TReviewStudyKit kit;
        if (!kit.createLudb(r.record))
            GTEST_SKIP() << "LUDB record " << r.record << " is not in " PHYSIONET_DIR;
        EcgReviewWindow window(nullptr, kit.study);
        showWindow(window);
        ASSERT_TRUE(waitForFirstMeasurement(kit.study));
        const TStored s = stored(kit.study);
        EXPECT_GT(window.averageBeat()->beatCount(), 0) << r.record;
        EXPECT_GT(s.rr, 0.4) << r.record;
        EXPECT_GT(s.axis, r.low) << r.record << " " << r.axis;
        EXPECT_LT(s.axis, r.high) << r.record << " " << r.axis;
        EXPECT_GT(s.qrsOff - s.qrsOn, 0.05) << r.record;
        EXPECT_LT(s.qrsOff - s.qrsOn, 0.16) << r.record;
        std::printf("LUDB %s, lead I: PR %.0f ms, QRS %.0f ms, QT %.0f ms, RR %.0f ms, axis %.0f "
                    "(%s)\n",
            r.record, 1000 * (s.qrsOn - s.p), 1000 * (s.qrsOff - s.qrsOn), 1000 * (s.t - s.qrsOn),
            1000 * s.rr, s.axis, r.axis);
    }
}

TEST(EcgReviewWindow, LooksRightInEnglishAndSpanish)
{
    TReviewStudyKit kit;
    if (!kit.createDemo())
        GTEST_SKIP() << "res/ecg500.dat is not in the checkout";
    kit.study->m_events->add()->setText("Extrasístole");
    kit.study->putProperty("conclusion", "Ritmo sinusal.");
    const QString out = qEnvironmentVariable("VX_PREVIEW_DIR", kit.dir.path());
    QDir().mkpath(out);
    for (const char* language : { "en", "es" }) {
        QTranslator translator;
        if (QString(language) == "es") {
            if (!translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"))
                continue; // the catalogue is built with the program
            QApplication::installTranslator(&translator);
        }
        {
            EcgReviewWindow window(nullptr, kit.study);
            showWindow(window);
            ASSERT_TRUE(waitForFirstMeasurement(kit.study));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
            QCoreApplication::processEvents(); // the repaints and layouts that tick posted
            const QPixmap picture = window.grab();
            EXPECT_FALSE(picture.isNull());
            picture.save(out + QString("/ecg-review-%1.png").arg(language));
            if (QString(language) == "es") {
                EXPECT_EQ(window.findChild<QTabWidget*>("tabs")->tabText(0), "Medición");
            }
        }
        QApplication::removeTranslator(&translator);
    }
}

// The speed, gain and filter buttons and the display menu act on the
// browser; with VX_PREVIEW_DIR set, a picture of it for a person to look at.
TEST(EcgReviewWindow, TraceButtonsAndMenuDriveTheBrowser)
{
    const QString out = qEnvironmentVariable("VX_PREVIEW_DIR");
    TReviewStudyKit kit;
    if (!kit.createDemo())
        GTEST_SKIP() << "res/ecg500.dat is not in the checkout";
    EcgReviewWindow window(nullptr, kit.study);
    showWindow(window);
    ASSERT_TRUE(waitForFirstMeasurement(kit.study));
    const TWindowParts parts(window);
    for (const char* name : { "btnSpeed50", "btnAmp20", "btnFilterLowpass", "btnFilterBaseline" })
        window.findChild<QPushButton*>(name)->click();
    chooseFromDisplayMenu(&window, parts.browser, { "Hexaxial order", "Blue", "V1" });
    EXPECT_DOUBLE_EQ(parts.browser->speed(), 50.0);
    EXPECT_DOUBLE_EQ(parts.browser->gain(), 20.0);
    EXPECT_TRUE(window.filters()->mainsOn());
    EXPECT_FALSE(window.filters()->lowPassOn());
    EXPECT_FALSE(window.filters()->baselineOn());
    EXPECT_EQ(window.displayMenu()->colorScheme(), "Blue");
    EXPECT_TRUE(window.hexaxialOrder());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isAverageDirty(); }, 10000));
    QCoreApplication::processEvents();
    if (out.isEmpty())
        return;
    QDir().mkpath(out);
    EXPECT_TRUE(window.grab().save(out + "/ecg-review-controls.png"));
}

// The rows of the image a strip printer received (ESC @, then bands of GS v 0
// headers and rows, then the feed), or an empty list when the bytes are not that.
std::vector<QByteArray> stripRows(const QByteArray& sent)
{
    std::vector<QByteArray> rows;
    int at = 2;
    while (at + 8 <= sent.size() && sent.mid(at, 4) == QByteArray("\x1d\x76\x30\x00", 4)) {
        const int width = uchar(sent[at + 4]) | uchar(sent[at + 5]) << 8;
        const int count = uchar(sent[at + 6]) | uchar(sent[at + 7]) << 8;
        at += 8;
        for (int r = 0; r < count && at + width <= sent.size(); ++r, at += width)
            rows.push_back(sent.mid(at, width));
    }
    return rows;
}

// Text typed into the conclusion just before Report reaches the paper, the
// PDF's and the strip's, although the 500 ms tick that stores the conclusion
// never came (it is stopped here, so that no tick can come in between).
TEST(EcgReviewWindow, AConclusionTypedJustBeforeReportIsOnThePaper)
{
    ESCPPrinter::setDefaultTiming(0, 0, 1000);
    TStripPrinterPeer printer;
    ASSERT_TRUE(printer.isOpen());
    ReportDialog::setPortLister([&] { return QStringList { printer.portName() }; });
    TOpenedUrls noViewer;
    const QString typed = "Ritmo sinusal, BRD incompleto";
    for (const char* destination : { "pdf", "stripPrinter" }) {
        SCOPED_TRACE(destination);
        TReviewStudyKit kit;
        createSynthetic(kit, 12, 12.0);
        QSettings().setValue("ReportDialog/PrintDestination", destination);
        QSettings().setValue("ReportDialog/PrinterName", printer.portName());
        const int before = printer.bytes().size();
        {
            EcgReviewWindow window(nullptr, kit.study);
            showWindow(window);
            ASSERT_TRUE(waitForFirstMeasurement(kit.study));
            for (QTimer* timer : window.findChildren<QTimer*>())
                if (timer->interval() == 500)
                    timer->stop();
            TWindowParts parts(window);
            QTest::keyClicks(parts.conclusion, typed);
            ASSERT_STREQ(kit.study->property("conclusion"), "") << "not stored yet";
            TModalPoller poller;
            poller.whenModal<ReportDialog>([](ReportDialog* dialog) {
                dialog->findChild<QPushButton*>("btnCreate")->click();
            });
            window.findChild<QPushButton*>("btnReport")->click();
        }
        EXPECT_EQ(QString::fromUtf8(kit.study->property("conclusion")), typed);
        if (QString(destination) == "pdf") {
            const QString pdf = kit.dir.filePath("root/reports/")
                + QString::fromUtf8(kit.study->property("baseFilename")) + ".pdf";
            EXPECT_TRUE(pdfText(pdf).contains(typed)) << pdfText(pdf).toStdString();
            continue;
        }
        // The strip's text column, its first 500 printed rows, as the typed text gives it.
        kit.study->putProperty("conclusion", typed.toUtf8().constData());
        const QImage reference
            = TECGStripReport(kit.study).render().transformed(QTransform().rotate(90));
        ASSERT_EQ(reference.format(), QImage::Format_Mono);
        ASSERT_TRUE(printer.waitForBytes(before + 175205));
        const std::vector<QByteArray> rows = stripRows(printer.bytes().mid(before));
        ASSERT_EQ(rows.size(), 2500u);
        int differing = 0;
        for (int y = 0; y < 500; ++y)
            differing += rows[y]
                != QByteArray(reinterpret_cast<const char*>(reference.constScanLine(y)), 70);
        EXPECT_EQ(differing, 0) << "rows of the text column";
    }
    ReportDialog::setPortLister({});
    ESCPPrinter::setDefaultTiming(ESCPPrinter::DefaultBandPauseMs, ESCPPrinter::DefaultFinalPauseMs,
        ESCPPrinter::DefaultWriteTimeoutMs);
}

TEST(EcgReviewWindow, StudyDataIsSavedAtOnceAndAFailedSaveOnlyWarns)
{
    TReviewStudyKit kit;
    createSynthetic(kit, 10, 10.0);
    EcgReviewWindow window(nullptr, kit.study);
    showWindow(window);
    const QString title = window.windowTitle();

    // Edits the last name in the study dialog and accepts it; answers warnings.
    QStringList warnings;
    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                warnings << box->windowTitle() + ": " + box->text();
                box->accept();
                return;
            }
            if (auto* dialog = qobject_cast<StudyDialog*>(widget)) {
                auto* last = dialog->findChild<QLineEdit*>("txtLastName");
                last->setText(QString::fromUtf8("Gómez"));
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return;
            }
        }
    });
    poller.start(20);

    for (bool fail : { false, true }) {
        SCOPED_TRACE(fail ? "failing save" : "save");
        kit.study->putProperty("patient/lastName", "Pérez");
        warnings.clear();
        TFileHandle::setWriteFault([fail](const std::string& path, int64_t, int64_t) {
            const bool document = path.find(".vxecg") == std::string::npos
                && path.find(".vxbeats") == std::string::npos;
            return fail && document ? ENOSPC : 0;
        });
        window.findChild<QPushButton*>("btnStudyData")->click();
        TFileHandle::setWriteFault({});
        EXPECT_STREQ(kit.study->property("patient/lastName"), "Gómez");
        EXPECT_EQ(window.windowTitle(), title);
        if (fail) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 5000));
            EXPECT_TRUE(warnings.front().startsWith("Warning: ")) << warnings.front().toStdString();
        } else {
            // The save, and the warning of a failed one, happen inside the click.
            EXPECT_TRUE(warnings.isEmpty());
        }
    }
    // Saved, so a fresh look at the store sees the new name.
    const int id = kit.study->m_id;
    bool listed = false;
    for (const TStudyInfo& info : kit.store->listStudies())
        listed = listed || (info.id == id && info.lastName == "Gómez");
    EXPECT_TRUE(listed);
}

// The study data's save that the index refuses (a full disk) warns in the
// program's language.
TEST(EcgReviewWindow, AFailedSaveWarnsInTheProgramsLanguage)
{
    TReviewStudyKit kit;
    createSynthetic(kit, 10, 10.0);
    EcgReviewWindow window(nullptr, kit.study);
    showWindow(window);
    kit.store->setRowWriteFault([](int) { return 13; }); // SQLITE_FULL
    TModalPoller poller;
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        QString warning;
        poller.whenModal<StudyDialog>([](StudyDialog* dialog) { dialog->accept(); });
        poller.whenModal<QMessageBox>([&warning](QMessageBox* box) {
            warning = box->windowTitle() + "|" + box->text();
            box->accept();
        });
        window.findChild<QPushButton*>("btnStudyData")->click();
        EXPECT_EQ(warning.toStdString(),
            spanish ? "Advertencia|Error de escritura" : "Warning|Write error");
    }
    kit.store->setRowWriteFault({});
}
