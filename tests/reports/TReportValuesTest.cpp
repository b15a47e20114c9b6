/*
 * Checks the texts a report prints, asked for by name and record number, against a study written
 * by TReportStudyKit. TReportValues is given pointers to the study, options, events and
 * measurements, so the tests change some of these after building it and expect the next answer to
 * follow. The last test checks beatMeasurements(), which turns stored times in seconds into
 * millisecond texts.
 */
#include "TReportValues.h"

#include "TReportStudyKit.h"

#include <gtest/gtest.h>

namespace {

// An empty text can be a valid answer, so answered tells whether value() accepted the name and
// record.
QString ask(const TReportValues& values, const char* name, int recNo = 0, bool* answered = nullptr)
{
    QString out;
    const bool ok = values.value(name, recNo, out);
    if (answered)
        *answered = ok;
    return out;
}

} // namespace

TEST(TReportOptions, CopiesAreIndependentAndDefaultsAreTheReports)
{
    TReportOptions a;
    EXPECT_EQ(a.timeScale, 25.0);
    EXPECT_EQ(a.ampScale, 10.0);
    EXPECT_FALSE(a.notchFilter || a.lowPassFilter || a.baselineFilter);
    EXPECT_EQ(a.rhythmLead, "II");
    EXPECT_EQ(a.stLeadName, "V5");
    EXPECT_TRUE(a.printTrendGraphics);
    EXPECT_FALSE(a.showExpectedStageDuration);
    TReportOptions b = a;
    b.headerTitle = "Clínica";
    EXPECT_TRUE(a.headerTitle.isEmpty());
    a = b;
    EXPECT_EQ(a.headerTitle, "Clínica");
}

TEST(TReportValues, PatientAndStudyTexts)
{
    TReportStudyKit kit("Stress test");
    TReportOptions options;
    QList<TReportEvent> events;
    QMap<QString, QString> measurements;
    TReportValues values(kit.study, &options, &events, &measurements, "watts");
    kit.study->putProperty("patient/personIdType", "DNI");
    kit.study->putProperty("patient/personIdNumber", "123");
    kit.study->putProperty("patient/trainingZoneMax", "170");
    kit.result("maxBPM")->m_value = 150.7;
    kit.result("maxMETS")->m_value = 7.25;

    // The kit's 72 kg and 180 cm give 72 / 1.8² = 22.2.
    EXPECT_EQ(ask(values, "patientBMI"), "22.2");
    EXPECT_EQ(ask(values, "patientIdLabel"), "Doc.");
    EXPECT_EQ(ask(values, "patientIdValue"), "DNI 123");
    // Heart rates are cut, not rounded: 150.7 gives 150, and 150.7 / 170 is 88.6 %, printed as 88.
    EXPECT_EQ(ask(values, "maxHR"), "150");
    EXPECT_EQ(ask(values, "pctMaxHR"), "88");
    EXPECT_EQ(ask(values, "pctSubMaxHR"), "0"); // no zone entered
    // METS are rounded instead, and this tie goes up.
    EXPECT_EQ(ask(values, "maxMETS"), "7.3");
    EXPECT_EQ(ask(values, "maxVO2"), "");
    EXPECT_EQ(ask(values, "studyDateTime"), "18/12/2026");
    EXPECT_EQ(ask(values, "studyDateTimeX"), "18/12/2026 09:30");
    EXPECT_EQ(ask(values, "demo/patient/lastName"), "Pérez");
    EXPECT_EQ(ask(values, "reportTitle"), "Estudio Ergometría 12 derivaciones");
    EXPECT_EQ(ask(values, "ecgFilters"), "none");
    EXPECT_EQ(ask(values, "timeScale"), "25");
    // The measurements map is empty here, and a missing entry prints as dashes.
    EXPECT_EQ(ask(values, "beatMeasurement/PR"), "--");
    bool answered = true;
    ask(values, "echo/rest", 0, &answered);
    EXPECT_FALSE(answered);

    // Reading never adds a property: the dialog saves the study afterwards.
    ask(values, "demo/patient/nickname");
    // values was built on the study that this closes, so the checks below go through again, built
    // on the reopened one.
    kit.reopen();
    EXPECT_EQ(kit.study->property("patient/nickname"), std::string());

    // The history number takes the place of the DNI entered above.
    kit.study->putProperty("patient/medicalHistoryNumber", "H-9");
    kit.study->putProperty("patient/height", "");
    TReportValues again(kit.study, &options, &events, &measurements, "watts");
    EXPECT_EQ(ask(again, "patientIdLabel"), "ID/#H.C.");
    EXPECT_EQ(ask(again, "patientIdValue"), "H-9");
    EXPECT_EQ(ask(again, "patientBMI"), "");
    options.notchFilter = options.baselineFilter = true;
    options.timeScale = 12.5;
    EXPECT_EQ(ask(again, "ecgFilters"), "notch 50hz, baseline fix");
    EXPECT_EQ(ask(again, "timeScale"), "12.5");
}

TEST(TReportValues, StageTexts)
{
    TReportStudyKit kit("Stress test");
    TProtocol& p = kit.protocol(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 120.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 179.6, 2.7, 10.0);
    p.addTreadmillStage(TStage::Recovery, 60.0, 1.0, 0.0);
    // 10 is V5's index in the kit's channel names, counted from 0, and V5 is the default ST lead.
    kit.array("STLevelPerStage(10)")->set(1, -0.12);
    kit.array("STSlopePerStage(10)")->set(1, 0.25);
    kit.array("BPMPerStage")->set(1, 121.9);
    kit.array("sysBPPerStage")->set(1, 150);
    kit.array("diaBPPerStage")->set(1, 85);
    kit.array("METSPerStage")->set(1, 4.56);
    TReportOptions options;
    // The stages cover 0 to 120 s, 120 to 299.6 s and 299.6 to 359.6 s, so 130 s falls in the
    // exercise stage.
    QList<TReportEvent> events { { 130.0, "Etapa 2" }, { 500.0, "después" } };
    QMap<QString, QString> measurements;
    TReportValues values(kit.study, &options, &events, &measurements, "kgm/min");

    struct Case
    {
        const char* name;
        int rec;
        const char* text;
    };
    // Duration and heart rate are cut (179.6 s gives 02:59, 121.9 gives 121), while METS are
    // rounded (4.56 gives 4.6). ST level and slope print at ten times the stored value.
    const Case cases[] = {
        { "stage/name", 0, "Rest" }, { "stage/name", 1, "Exercise" },
        { "stage/props", 1, "2.7 km/h / 10.0 %" }, { "stage/duration", 1, "02:59" },
        { "stage/METS", 1, "4.6" }, { "stage/METS", 0, "" }, { "stage/HR", 1, "121" },
        { "stage/BP", 1, "150/85" }, { "stage/BP", 2, "0/0" }, // beyond the stored stages
        { "stage/STLevel", 1, "-1.2 mm" }, { "stage/STSlope", 1, "2.5 mm/s" },
        { "stagePropsLabel", 0, "Speed/incline" }, { "eventDescription", 0, "Etapa 2" },
        { "eventInfo", 0, "Exercise - 2.7 km/h / 10.0 % - HR: 121 - BP: 150/85" },
        { "eventInfo", 1, "" }, // after the last stage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rec));
        EXPECT_EQ(ask(values, c.name, c.rec), c.text);
    }
    bool answered = true;
    ask(values, "stage/name", 7, &answered); // no such stage
    EXPECT_FALSE(answered);

    options.stLeadName = "V9";
    EXPECT_EQ(ask(values, "stage/STLevel", 1), "");
    EXPECT_EQ(ask(values, "stage/STSlope", 1), "");

    // Planned durations: the library's exercise stage, unless the plan has none there.
    TProtocol planned;
    planned.addTreadmillStage(TStage::Rest, 60.0, 0.0, 0.0);
    planned.addTreadmillStage(TStage::Rest, 60.0, 0.0, 0.0);
    planned.addTreadmillStage(TStage::Exercise, 180.0, 2.7, 10.0);
    options.showExpectedStageDuration = true;
    values.setPlannedProtocol(&planned);
    // The planned stage is matched by its place among the exercise stages, not by record number:
    // record 1 is the first exercise performed and takes the plan's first one, at index 2, with
    // 180 s. By index it would find a rest of 60 s.
    EXPECT_EQ(ask(values, "stage/duration", 1), "03:00");
    EXPECT_EQ(ask(values, "stage/duration", 0), "02:00"); // rest: its own
    TProtocol shortPlan;
    shortPlan.addTreadmillStage(TStage::Rest, 60.0, 0.0, 0.0);
    values.setPlannedProtocol(&shortPlan);
    EXPECT_EQ(ask(values, "stage/duration", 1), "02:59");

    // This replaces the treadmill protocol, so p must not be used from here on.
    TProtocol& ergo = kit.protocol(TProtocol::Ergometer);
    ergo.addErgometerStage(TStage::Exercise, 60.0, 50.0);
    // One watt counts as 6 kgm/min, so 50 W prints as 300.0.
    EXPECT_EQ(ask(values, "stage/props", 0), "300.0 kgm/min");
    EXPECT_EQ(ask(values, "stagePropsLabel"), "Workload");
}

TEST(TReportValues, TiltElapsedTime)
{
    TReportStudyKit kit("Tilt test");
    TProtocol& p = kit.protocol(TProtocol::TiltTest);
    p.addTreadmillStage(TStage::Rest, 600.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 180.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 119.0, 0.0, 0.0);
    TReportOptions options;
    QList<TReportEvent> events;
    QMap<QString, QString> measurements;
    TReportValues values(kit.study, &options, &events, &measurements, "watts");
    // Time adds up over the stages after the rest and is cut to whole minutes: record 2 has 180 +
    // 119 = 299 s, which gives 4. The 600 s of rest are left out.
    EXPECT_EQ(ask(values, "stage/tiltElapsed", 0), "Basal");
    EXPECT_EQ(ask(values, "stage/tiltElapsed", 1), "3 min.");
    EXPECT_EQ(ask(values, "stage/tiltElapsed", 2), "4 min.");
}

TEST(BeatMeasurements, RoundToTheNearestMillisecond)
{
    // In these cases a zero RR or onset, an axis of -999 and a channel of -1 or 99 stand for no
    // value, and the entries that need it must be absent.
    struct Case
    {
        const char* name;
        double channel, rr, pOn, qrsOn, qrsOff, tOff, axis;
        QMap<QString, QString> expected;
    };
    // In the first case PR is -0.032 + 0.2 = 168 ms, QT is 0.368 + 0.032 = 400 ms and QTc is 400 /
    // √0.8 = 447 ms. The axis is cut, 45.7 to 45, unlike the intervals. In the last case, rounding
    // the product alone would give 500.
    const Case cases[] = {
        { "168 ms apart prints 168", 1, 0.8, -0.2, -0.032, 0.068, 0.368, 45.7,
            { { "lead", "II" }, { "RR", "800" }, { "PR", "168" }, { "QRS", "100" }, { "QT", "400" },
                { "QTc", "447" }, { "QRS_axis", "45" } } },
        { "no P onset: no PR, the rest measured", -1, 0.0, 0.0, -0.04, 0.05, 0.35, -999.0,
            { { "QRS", "90" }, { "QT", "390" } } },
        { "no QRS onset: nothing but RR", 99, 1.0, -0.2, 0.0, 0.05, 0.35, -999.0,
            { { "RR", "1000" } } },
        // Each interval lands just below a whole millisecond in double: 1000.9999999999999,
        // 199.99999999999997, 113.99999999999999 and 391.99999999999994 ms.
        { "differences a hair below 1001, 200, 114 and 392 ms", 0, 1.001, -0.242, -0.042, 0.072,
            0.35, 60.0,
            { { "lead", "I" }, { "RR", "1001" }, { "PR", "200" }, { "QRS", "114" }, { "QT", "392" },
                { "QTc", "392" }, { "QRS_axis", "60" } } },
        // The average-beat display writes the same mean RR.
        { "a mean RR of 0.7354 s", 99, 0.7354, 0.0, 0.0, 0.0, 0.0, -999.0, { { "RR", "735" } } },
        { "a mean RR of 0.7355 s", 99, 0.7355, 0.0, 0.0, 0.0, 0.0, -999.0, { { "RR", "736" } } },
        // 0.5005 × 1000 is 500.49999999999994 in double.
        { "a half a hair below in binary", 99, 0.5005, 0.0, 0.0, 0.0, 0.0, -999.0,
            { { "RR", "501" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new study for each case keeps results set by one from reaching the next.
        TReportStudyKit kit("ECG");
        kit.result("measurementChannel")->m_value = c.channel;
        kit.result("avgRRInterval")->m_value = c.rr;
        kit.result("POnset")->m_value = c.pOn;
        kit.result("QRSOnset")->m_value = c.qrsOn;
        kit.result("QRSOffset")->m_value = c.qrsOff;
        kit.result("TOffset")->m_value = c.tOff;
        kit.result("QRSAxis")->m_value = c.axis;
        // Comparing the whole map also catches an entry that should be absent.
        EXPECT_EQ(beatMeasurements(*kit.study), c.expected);
    }
}
