/*
 * Exercises the table of stage results through its public calls: text() for what a cell shows,
 * edit() for what a typed entry stores, and the header and editability of the columns. A
 * ready-made treadmill study supplies known numbers, and the table works on pointers to that
 * study's results and protocol, so a test can change either one and see the cell follow. Each edit
 * is checked from three sides: the cells it reports, the plots it flags for redrawing, and the
 * per-stage values, trends and maxima it leaves in the results. Refused entries are checked by
 * comparing a full dump of the results before and after.
 */
#include "TStageTable.h"

#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TStudy.h"

#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Index of the only ST lead the fixture fills. The per-stage ST arrays are indexed with it, and
// setStLead() takes the same number.
constexpr int kV5 = 10;

// A treadmill test of four 60 s stages as the engine leaves it: per-stage
// results, a pressure 10 s before each stage end and METS points every 10 s.
// Double products: 9000, 15000, 25200, 11700.
struct TTreadmillStudy
{
    // The member initializers run before this body, so the table already exists while the protocol
    // is still empty. It works because the table reads stages and results when asked, not at
    // construction.
    TTreadmillStudy()
    {
        protocol.setType(TProtocol::Treadmill);
        protocol.addTreadmillStage(TStage::Rest, 60, 0.0, 0.0);
        protocol.addTreadmillStage(TStage::Exercise, 60, 2.7, 10.0);
        protocol.addTreadmillStage(TStage::Exercise, 60, 8.0, 18.0);
        protocol.addTreadmillStage(TStage::Recovery, 60, 0.0, 0.0);
        study.putProperty("patient/weight", "70");
        const int bpm[] = { 75, 100, 140, 90 };
        const int sys[] = { 120, 150, 180, 130 };
        const int dia[] = { 80, 82, 85, 78 };
        TResultSet& r = results();
        // Stage s ends at 60 x (s + 1) seconds, so the pressures lie at 50, 110, 170 and 230 s.
        // The trend checks in the edit test rely on these exact times.
        for (int s = 0; s < 4; ++s) {
            const double end = 60.0 * (s + 1);
            r.addHeartRate(end - 30, bpm[s]);
            r.addBloodPressure(end - 10, sys[s], dia[s]);
            for (double t = end - 55; t < end; t += 10)
                r.addMets(t, 1.0);
            // The last argument is the stage's METS, 1.0 for each stage, so a recomputed value
            // stands out.
            r.setStage(s, bpm[s], sys[s], dia[s], 1.0);
            // ST values are stored at a tenth of what is shown: -0.15 appears as "-1.5 mm" and
            // -0.1 as "-1.0 mm/s".
            r.setStageSt(s, kV5, -0.15, -0.1);
        }
        // Stored only after the loop, when the values of all four stages are in.
        r.storeMaxima();
        table.setStLead(kV5);
    }

    TResultSet& results() { return *study.m_results; }

    TStudy study;
    TProtocol protocol;
    // Must stay declared after the study and the protocol whose addresses it takes. A copy of this
    // struct would have a table that still points into the original.
    TStageTable table { &study, &protocol };
};

std::map<int, QString> cellsOfRow(const TStageEdit& edit, int row)
{
    // Keyed by column, so the order in which an edit reports its cells does not matter. Comparing
    // the whole map also catches a cell that should not have been reported; a row without cells
    // gives an empty map.
    std::map<int, QString> cells;
    for (const TStageCell& c : edit.cells)
        if (c.stage == row)
            cells[c.column] = c.text;
    return cells;
}

// Every value of every result, for "nothing changed".
std::vector<std::string> everything(TResultSet& r)
{
    std::vector<std::string> out;
    // The result set hands out its names one after another and ends with nullptr. Names go into
    // the dump as well, so a result that appears or vanishes shows up as a difference.
    for (const char* name = r.firstName(); name != nullptr; name = r.nextName()) {
        const TResult* result = r.find(name);
        // std::to_string prints six decimals, so a change smaller than that is not seen by the
        // comparison.
        std::string line = std::string(name) + " " + std::to_string(result->m_value);
        if (const auto* a = dynamic_cast<const TResultArray*>(result))
            for (double v : a->m_values)
                line += " " + std::to_string(v);
        // For a trend both coordinates are dumped, so a point moved in time counts as a change
        // even if its value stays.
        if (const auto* t = dynamic_cast<const TResultTrend*>(result))
            for (int k = 0; k < t->count(); ++k)
                line += " " + std::to_string(t->x(k)) + ":" + std::to_string(t->y(k));
        out.push_back(line);
    }
    return out;
}

} // namespace

// Readable failures of QString comparisons.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

TEST(TStageTable, CellTextsOfATreadmillTest)
{
    TTreadmillStudy t;
    // These three changes reach the cells without any refresh call: 99.7 is cut to "99" rather
    // than rounded, zero METS leave the cell empty, and 125 s read as "02:05".
    t.results().m_BPMPerStage->set(1, 99.7);
    t.results().m_METSPerStage->set(3, 0.0);
    t.protocol.stage(3).setDuration(125);
    EXPECT_EQ(t.table.rowCount(), 4);
    EXPECT_EQ(t.table.columnCount(), 10);
    // The lead's name in the last two headings comes from the argument, not from the index given
    // to setStLead().
    EXPECT_EQ(t.table.header("V5"),
        QStringList({ "Stage", "Duration", "Speed", "Incline", "METS", "HR", "SBP/DBP", "DP",
            "ST [V5]", "\u2206ST [V5]" }));
    struct Case
    {
        int row;
        int column;
        const char* text;
    };
    const Case cases[] = {
        { 0, 0, "Rest 1" }, { 1, 0, "Exercise 1" }, { 2, 0, "Exercise 2" }, { 3, 0, "Recovery 1" },
        { 1, 1, "01:00" }, { 3, 1, "02:05" }, { 1, 2, "2.7 km/h" }, { 2, 3, "18.0 %" },
        { 1, 4, "1.0" }, { 3, 4, "" }, // no METS
        { 1, 5, "99" }, // the integer part
        { 2, 6, "180/85" }, { 2, 7, "25200" }, { 2, 8, "-1.5 mm" }, { 2, 9, "-1.0 mm/s" },
        { 4, 0, "" }, // no such stage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(t.table.text(c.row, c.column), c.text);
    }
    // An unmeasured but valid lead shows zero, unlike the METS cell, where zero means empty.
    t.table.setStLead(3);
    EXPECT_EQ(t.table.text(2, 8), "0.0 mm") << "another lead, never measured";
    // The count is one past the last valid index, so it tests the upper bound.
    t.table.setStLead(TResultSet::stLeadCount);
    EXPECT_EQ(t.table.stLead(), 3) << "no such result: the lead stays";
}

// A recording without the lead (the stress monitor's device without V5):
// the ST cells are empty, the other cells unchanged, and an ST entry stores
// nothing.
TEST(TStageTable, WithoutAnStLeadTheStCellsStayEmpty)
{
    TTreadmillStudy t;
    // This value is accepted as a lead choice, whereas an index out of range is ignored and keeps
    // the former lead.
    t.table.setStLead(TStageTable::NoStLead);
    EXPECT_EQ(t.table.stLead(), TStageTable::NoStLead);
    EXPECT_EQ(t.table.text(2, 8), "");
    EXPECT_EQ(t.table.text(2, 9), "");
    EXPECT_EQ(t.table.text(2, 7), "25200");
    const std::vector<std::string> before = everything(t.results());
    // In the treadmill layout column 8 is the ST level and column 9 its slope. The typed number is
    // an ordinary one, so the refusal comes from the missing lead.
    for (int column : { 8, 9 }) {
        SCOPED_TRACE(column);
        EXPECT_FALSE(t.table.edit(2, column, "1.5").accepted);
        EXPECT_EQ(everything(t.results()), before);
    }
    // The old value returns because choosing no lead only hides the cells; the stored ST results
    // are untouched.
    t.table.setStLead(kV5);
    EXPECT_EQ(t.table.text(2, 8), "-1.5 mm") << "a lead again";
}

// The load columns and the phase names follow the protocol type.
TEST(TStageTable, ColumnsByProtocolType)
{
    // One row per protocol type. A null load skips the load cell check, for types without a load
    // column.
    struct Case
    {
        const char* name;
        int type;
        const char* units;
        QStringList loads; // the header between Duration and METS
        const char* load; // row 1
        const char* stage; // row 1
    };
    const Case cases[] = {
        { "ergometer in kgm/min", TProtocol::Ergometer, "kgm/min", { "Workload" }, "600.0 kgm/min",
            "Exercise 1" },
        { "ergometer in watts", TProtocol::Ergometer, "watts", { "Workload" }, "100.0 watts",
            "Exercise 1" },
        { "pharmacological", TProtocol::Pharmacologic, "kgm/min", { "Dose" }, "20", "Exercise 1" },
        { "tilt test", TProtocol::TiltTest, "kgm/min", {}, nullptr, " 1" },
        { "no protocol yet", -1, "kgm/min", {}, nullptr, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStudy study;
        TProtocol p;
        p.setType(c.type);
        // The stages get both a workload and a dose whatever the type, so the type alone decides
        // which of them the table shows. Without a type the exercise stage is left out and row 1
        // is the recovery.
        p.addErgometerStage(TStage::Rest, 60, 0).setValue("dose", 0, "");
        if (c.type >= 0)
            p.addErgometerStage(TStage::Exercise, 60, 100).setValue("dose", 20, "");
        p.addErgometerStage(TStage::Recovery, 60, 0);
        TStageTable table(&study, &p);
        table.setWorkloadUnits(c.units);
        const QStringList header = table.header("II");
        ASSERT_EQ(header.size(), table.columnCount());
        // Eight columns are fixed: Stage, Duration, METS, HR, SBP/DBP, DP and the two ST columns.
        // The loads come on top, two for a treadmill, one for an ergometer or a drug test, none
        // for a tilt test.
        ASSERT_EQ(table.columnCount(), 8 + c.loads.size());
        EXPECT_EQ(header.mid(2, c.loads.size()), c.loads);
        EXPECT_EQ(header.mid(2 + c.loads.size()),
            QStringList({ "METS", "HR", "SBP/DBP", "DP", "ST [II]", "\u2206ST [II]" }));
        if (c.load != nullptr) {
            // The stage holds 100 W, which is 600 kgm/min at 6 kgm/min per watt.
            EXPECT_EQ(table.text(1, 2), c.load);
        }
        if (c.type == TProtocol::TiltTest) {
            EXPECT_EQ(table.text(0, 0), "Basal 1");
            EXPECT_EQ(table.text(2, 0), "Control 1");
        }
        if (c.type >= 0) {
            EXPECT_EQ(table.text(1, 0), c.stage);
        }
        // Stage, Duration and DP never take a typed value.
        const int n = table.columnCount();
        // Runs one column past the end, which must not be editable either. DP is found from the
        // right as n - 3, because the number of load columns before it varies: column 7 of 10 on a
        // treadmill, 5 of 8 on a tilt test.
        for (int column = 0; column < n + 1; ++column)
            EXPECT_EQ(table.isEditable(column), column >= 2 && column < n && column != n - 3)
                << column;
    }
}

// What each accepted edit stores and shows; every case starts from the same
// recorded test and edits stage 2 unless it says otherwise.
TEST(TStageTable, EditRules)
{
    using Check = std::function<void(TTreadmillStudy&)>;
    // The cells must be all that the edit reports for its row, no more and no fewer. The optional
    // last function changes the study before the edit; the check runs after it.
    struct Case
    {
        const char* name;
        int row;
        int column;
        const char* typed;
        std::map<int, QString> cells; // of the edited row
        bool pressurePlot;
        bool dpPlot;
        bool metsPlot;
        Check check;
        Check before = nullptr;
    };
    // 8 km/h is 133.33 m/min, running; stage 1 climbs 10 %.
    const double running = (133.3333333 * 0.9 * 0.10 + 0.2 * 133.3333333 + 3.5) / 3.5; // 12.05
    // Each case relies on the fixture's numbers, so a changed value there shifts the expected
    // double products and maxima here.
    const Case cases[] = {
        { "HR with a systolic pressure gives the double product", 2, 5, "160",
            { { 5, "160" }, { 7, "28800" } }, false, true, false,
            [](TTreadmillStudy& t) {
                TResultSet& r = t.results();
                EXPECT_EQ(r.m_BPMPerStage->at(2), 160.0);
                // 160 bpm x 180 mmHg = 28800, filed in the trend at 170 s, the time of stage 2's
                // pressure.
                EXPECT_EQ(r.m_DPPerStage->at(2), 28800.0);
                EXPECT_EQ(r.m_DPTrend->count(), 4) << "the measurement's point corrected";
                EXPECT_EQ(r.m_DPTrend->valueAt(170), 28800.0);
                EXPECT_EQ(r.m_maxBPM->m_value, 160.0);
                EXPECT_EQ(r.m_maxDP->m_value, 28800.0);
            } },
        { "a lower HR takes the maxima down to the other stages'", 2, 5, "60 bpm",
            { { 5, "60" }, { 7, "10800" } }, false, true, false,
            [](TTreadmillStudy& t) {
                // Stage 2 falls to 60 x 180 = 10800, so stage 1 now holds both maxima with 100 bpm
                // and 100 x 150 = 15000. The maxima are therefore taken anew over the stages, not
                // just raised.
                EXPECT_EQ(t.results().m_maxBPM->m_value, 100.0);
                EXPECT_EQ(t.results().m_maxDP->m_value, 15000.0);
            } },
        { "HR without a systolic pressure leaves the double product", 3, 5, "200", { { 5, "200" } },
            false, false, false,
            [](TTreadmillStudy& t) {
                TResultSet& r = t.results();
                // With the systolic value at 0 there is nothing to multiply. The old product 11700
                // stays in the stage and in the trend, while the heart rate and its maximum still
                // change.
                EXPECT_EQ(r.m_BPMPerStage->at(3), 200.0);
                EXPECT_EQ(r.m_DPPerStage->at(3), 11700.0);
                EXPECT_EQ(r.m_DPTrend->valueAt(230), 11700.0);
                EXPECT_EQ(r.m_maxBPM->m_value, 200.0);
                EXPECT_EQ(r.m_maxDP->m_value, 25200.0);
            },
            [](TTreadmillStudy& t) { t.results().m_sysBPPerStage->set(3, 0); } },
        { "pressure with its double product", 1, 6, "140/90 mmHg",
            { { 6, "140/90" }, { 7, "14000" } }, true, true, false,
            [](TTreadmillStudy& t) {
                TResultSet& r = t.results();
                EXPECT_EQ(r.m_sysBPPerStage->at(1), 140.0);
                EXPECT_EQ(r.m_diaBPPerStage->at(1), 90.0);
                // 140 x 100 bpm = 14000. Both pressures and the product replace the points at 110
                // s; the maxima stay with stage 2.
                EXPECT_EQ(r.m_DPPerStage->at(1), 14000.0);
                EXPECT_EQ(r.m_sysBPTrend->count(), 4);
                EXPECT_EQ(r.m_sysBPTrend->valueAt(110), 140.0);
                EXPECT_EQ(r.m_diaBPTrend->valueAt(110), 90.0);
                EXPECT_EQ(r.m_DPTrend->valueAt(110), 14000.0);
                EXPECT_EQ(r.m_maxSysBP->m_value, 180.0);
                EXPECT_EQ(r.m_maxDP->m_value, 25200.0);
            } },
        { "a lower pressure takes its maxima down", 2, 6, "160/70",
            { { 6, "160/70" }, { 7, "22400" } }, true, true, false,
            [](TTreadmillStudy& t) {
                TResultSet& r = t.results();
                // Systolic values are now 120, 150, 160 and 130, diastolic 80, 82, 70 and 78, so
                // the two maxima come from different stages. The product 160 x 140 = 22400 is
                // still the largest.
                EXPECT_EQ(r.m_maxSysBP->m_value, 160.0);
                EXPECT_EQ(r.m_maxDiaBP->m_value, 82.0);
                EXPECT_EQ(r.m_maxDP->m_value, 22400.0);
            } },
        { "speed recomputes every stage's METS", 1, 2, "8.0", { { 2, "8.0 km/h" }, { 4, "12.0" } },
            false, false, true,
            [running](TTreadmillStudy& t) {
                TResultSet& r = t.results();
                // The load is stored in the protocol and the METS in the results, so both have to
                // be checked.
                EXPECT_EQ(t.protocol.stage(1).value("speed", "km/h"), 8.0);
                EXPECT_NEAR(r.m_METSPerStage->at(1), running, 1e-4);
                EXPECT_NEAR(r.m_METSPerStage->at(0), 1.0, 1e-9) << "rest: 3.5 ml/kg/min";
                EXPECT_NEAR(r.m_METSTrend->valueAt(90), running, 1e-4);
                EXPECT_NEAR(r.m_METSTrend->valueAt(30), 1.0, 1e-9);
                // Stage 2 runs at 8 km/h up 18 %: 51.77 ml/kg/min, the maximum.
                EXPECT_NEAR(r.m_METSPerStage->at(2), 51.7667 / 3.5, 1e-4);
                EXPECT_NEAR(r.m_maxMETS->m_value, 51.7667 / 3.5, 1e-4);
                // The maximum VO2 is the maximum METS times 3.5.
                EXPECT_NEAR(r.m_maxVO2->m_value, 51.7667, 1e-3);
            } },
        { "incline", 1, 3, "12 %", { { 3, "12.0 %" }, { 4, "5.1" } }, false, false, true,
            [](TTreadmillStudy& t) {
                EXPECT_EQ(t.protocol.stage(1).value("incline", "%"), 12.0);
                // 45 m/min walking: 45 x 1.8 x 0.12 + 4.5 + 3.5 ml/kg/min.
                EXPECT_NEAR(t.results().m_METSPerStage->at(1), 17.72 / 3.5, 1e-9);
            } },
        { "typed METS", 1, 4, "9.5", { { 4, "9.5" } }, false, false, true,
            [](TTreadmillStudy& t) {
                TResultSet& r = t.results();
                // A typed METS value overrides only its own stage: the trend points of stage 1
                // follow, while those of stage 2 at 150 s keep 1.0. A changed load, in contrast,
                // recalculates all stages.
                EXPECT_EQ(r.m_METSPerStage->at(1), 9.5);
                EXPECT_EQ(r.m_METSTrend->valueAt(90), 9.5);
                EXPECT_EQ(r.m_METSTrend->valueAt(150), 1.0);
                EXPECT_EQ(r.m_maxMETS->m_value, 9.5);
                EXPECT_DOUBLE_EQ(r.m_maxVO2->m_value, 33.25);
            } },
        { "ST level in mm", 2, 8, "-2.5", { { 8, "-2.5 mm" } }, false, false, false,
            [](TTreadmillStudy& t) {
                // Typed millimetres are divided by ten for storage. Level and slope are stored
                // separately, so editing one must leave the other alone.
                EXPECT_DOUBLE_EQ(t.results().m_STLevelPerStage[kV5]->at(2), -0.25);
                EXPECT_DOUBLE_EQ(t.results().m_STSlopePerStage[kV5]->at(2), -0.1);
            } },
        { "ST slope in mm/s", 2, 9, "1.2 mm/s", { { 9, "1.2 mm/s" } }, false, false, false,
            [](TTreadmillStudy& t) {
                EXPECT_DOUBLE_EQ(t.results().m_STSlopePerStage[kV5]->at(2), 0.12);
                EXPECT_DOUBLE_EQ(t.results().m_STLevelPerStage[kV5]->at(2), -0.15);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new study for each case keeps one edit's maxima and trends out of the next.
        TTreadmillStudy t;
        if (c.before)
            c.before(t);
        const TStageEdit edit = t.table.edit(c.row, c.column, c.typed);
        ASSERT_TRUE(edit.accepted);
        // Only the edited row is compared; a speed or incline edit also reports METS cells of
        // other rows.
        EXPECT_EQ(cellsOfRow(edit, c.row), c.cells);
        EXPECT_EQ(edit.pressurePlot, c.pressurePlot);
        EXPECT_EQ(edit.dpPlot, c.dpPlot);
        EXPECT_EQ(edit.metsPlot, c.metsPlot);
        // text() reads the stored value back, so this shows that the reported cell and the stored
        // value agree.
        for (const auto& [column, text] : c.cells)
            EXPECT_EQ(t.table.text(c.row, column), text) << "stored as shown: " << column;
        c.check(t);
    }
}

// A load edit rewrites every METS cell, zero ones as "0.0".
TEST(TStageTable, LoadEditsShowEveryStagesMets)
{
    TStudy study; // no weight: an ergometer gives no METS
    TProtocol p;
    p.setType(TProtocol::Ergometer);
    p.addErgometerStage(TStage::Rest, 60, 0);
    p.addErgometerStage(TStage::Exercise, 60, 100);
    TStageTable table(&study, &p);
    const TStageEdit edit = table.edit(1, 2, "900 kgm/min");
    ASSERT_TRUE(edit.accepted);
    // 900 kgm/min / 6 = 150 W; the protocol keeps watts whatever unit was typed.
    EXPECT_DOUBLE_EQ(p.stage(1).value("workload", "watts"), 150.0);
    std::vector<QString> mets;
    // With a single load column METS is column 3, not 4 as on a treadmill.
    for (const TStageCell& c : edit.cells)
        if (c.column == 3)
            mets.push_back(c.text);
    EXPECT_EQ(mets, std::vector<QString>({ "0.0", "0.0" }));
    // The same zero has two looks: the edit reports "0.0", while text() leaves the cell empty.
    EXPECT_EQ(table.text(1, 3), "") << "a fresh table shows no METS";

    study.putProperty("patient/weight", "70");
    // The weight arrives after the load, so the METS have to be recomputed by an explicit call:
    // 30.14 ml/kg/min / 3.5 = 8.61.
    EXPECT_EQ(table.recomputeMets().at(1).text, "8.6"); // 150 x 10.8 / 70 + 7 ml/kg/min
    EXPECT_NEAR(study.m_results->m_maxMETS->m_value, (150 * 10.8 / 70 + 7) / 3.5, 1e-9);

    TProtocol drugs;
    drugs.setType(TProtocol::Pharmacologic);
    drugs.insertStage(0).setValue("dose", 10, "");
    TStageTable doses(&study, &drugs);
    const TStageEdit dose = doses.edit(0, 2, "20");
    ASSERT_TRUE(dose.accepted);
    EXPECT_EQ(cellsOfRow(dose, 0), (std::map<int, QString> { { 2, "20" } }));
    EXPECT_FALSE(dose.metsPlot) << "a dose has no METS";
    EXPECT_EQ(drugs.stage(0).value("dose", ""), 20.0);
}

// A refused entry stores nothing; the view shows text() again.
TEST(TStageTable, RefusedEntriesChangeNothing)
{
    struct Case
    {
        int column;
        const char* typed;
    };
    // Columns 0, 1 and 7 take no entry and 10 does not exist. The others fail on text without a
    // number, a value out of range, a number too large for a 32-bit int, a pressure lacking its
    // second half or with the diastolic above the systolic, and a slope typed with the level's
    // unit.
    const Case cases[] = {
        { 0, "x" },
        { 1, "99:00" },
        { 2, "fast" },
        { 2, "41" },
        { 2, "-1" },
        { 3, "21" },
        { 4, "31" },
        { 5, "19" },
        { 5, "251" },
        { 5, "99999999999" },
        { 6, "140" },
        { 6, "80/120" },
        { 6, "301/80" },
        { 7, "99999" },
        { 8, "-10.5" },
        { 9, "1.5 mm" },
        { 10, "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.typed);
        TTreadmillStudy t;
        const std::vector<std::string> before = everything(t.results());
        // The speed lives in the protocol, which the dump of the results does not cover.
        const double speed = t.protocol.stage(2).value("speed", "km/h");
        const TStageEdit edit = t.table.edit(2, c.column, c.typed);
        EXPECT_FALSE(edit.accepted);
        EXPECT_TRUE(edit.cells.empty());
        EXPECT_EQ(everything(t.results()), before);
        EXPECT_EQ(t.protocol.stage(2).value("speed", "km/h"), speed);
    }
    TTreadmillStudy t;
    // 100 bpm would be accepted in a real row; rows run from 0 to 3.
    EXPECT_FALSE(t.table.edit(4, 5, "100").accepted) << "no such stage";
}
