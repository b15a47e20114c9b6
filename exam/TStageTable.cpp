/*
 * Maps the cells of a stage grid onto a study's results and protocol, in both directions. text()
 * formats a stored value, and edit() passes a typed entry to the editor for its column, which
 * parses, checks and stores it, then lists the cells and plots to refresh. Load columns are
 * counted from the left and the six result columns from the right, so columnCount() and the
 * branches in text() and edit() must change together.
 */
#include "TStageTable.h"

#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TStageResults.h"
#include "TStudy.h"

#include <cstdlib>

namespace {

// Minutes are not wrapped into hours: 90 gives "01:30" and 3725 gives "62:05".
QString minutesSeconds(int seconds)
{
    return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
}

QString stLevelText(double mm)
{
    return QString::asprintf("%.1f mm", mm);
}

QString stSlopeText(double mmPerSecond)
{
    return QString::asprintf("%.1f mm/s", mmPerSecond);
}

QString metsText(double mets)
{
    return QString::asprintf("%.1f", mets);
}

} // namespace

TStageTable::TStageTable(TStudy* study, TProtocol* protocol)
    : m_study(study)
    , m_protocol(protocol)
    , m_labels(protocol->type(), "kgm/min")
{
}

void TStageTable::setWorkloadUnits(const std::string& units)
{
    m_labels = TStageLabels(m_protocol->type(), units);
}

int TStageTable::rowCount() const
{
    return m_protocol->stageCount();
}

// Two leading columns, the load columns and six results: 2 + 2 + 6 for a treadmill, 2 + 1 + 6 for
// an ergometer or a dose, 2 + 0 + 6 for the rest.
int TStageTable::columnCount() const
{
    switch (m_labels.protocolType()) {
    case TProtocol::Treadmill:
        return 10;
    case TProtocol::Ergometer:
    case TProtocol::Pharmacologic:
        return 9;
    default:
        return 8;
    }
}

QStringList TStageTable::header(const QString& stLeadName) const
{
    QStringList names = m_labels.tableHeader();
    const int n = columnCount();
    // Written by index, so tableHeader() must give at least columnCount() names; the last two are
    // replaced to carry the lead.
    names[n - 2] = tr("ST [%1]").arg(stLeadName);
    names[n - 1] = tr("∆ST [%1]").arg(stLeadName);
    return names;
}

bool TStageTable::isEditable(int column) const
{
    // Stage and duration (0 and 1) and the double product (n - 3) are closed. A treadmill has n =
    // 10, so columns 2 to 6, 8 and 9 are open and 7 is not.
    const int n = columnCount();
    return column >= 2 && column < n && column != n - 3;
}

void TStageTable::setStLead(int channel)
{
    // text() indexes arrays with m_stLead and tests it for NoStLead alone, so a channel out of
    // range is dropped here and the former one stays.
    if (channel == NoStLead || (channel >= 0 && channel < TResultSet::stLeadCount))
        m_stLead = channel;
}

QString TStageTable::text(int stage, int column) const
{
    if (stage < 0 || stage >= rowCount())
        return QString();
    const TResultSet& r = *m_study->m_results;
    const int n = columnCount();
    const TStage& s = m_protocol->stage(stage);
    if (column == 0) {
        // Counted per phase: Rest 1, Exercise 1, Exercise 2, ..., Recovery 1.
        int number = 0;
        for (int k = 0; k <= stage; ++k)
            number += m_protocol->stage(k).phase() == s.phase() ? 1 : 0;
        return m_labels.stageText(s.phase(), number);
    }
    if (column == 1)
        return minutesSeconds(static_cast<int>(s.duration()));
    // value() gives an empty string if loadCells() returns fewer entries than there are load
    // columns.
    if (column >= 2 && column < n - 6)
        return m_labels.loadCells(s).value(column - 2);
    if (column == n - 6) {
        const double mets = r.m_METSPerStage->at(stage);
        return mets > 0.0 ? metsText(mets) : QString();
    }
    if (column == n - 5)
        return QString::number(static_cast<int>(r.m_BPMPerStage->at(stage)));
    if (column == n - 4)
        return QStringLiteral("%1/%2")
            .arg(static_cast<int>(r.m_sysBPPerStage->at(stage)))
            .arg(static_cast<int>(r.m_diaBPPerStage->at(stage)));
    if (column == n - 3)
        return QString::number(static_cast<int>(r.m_DPPerStage->at(stage)));
    if (m_stLead == NoStLead)
        return QString();
    // ST figures are stored at a tenth of what is shown: 0.15 reads "1.5 mm". editSt() divides by
    // the same 10.
    if (column == n - 2)
        return stLevelText(10.0 * r.m_STLevelPerStage[m_stLead]->at(stage));
    if (column == n - 1)
        return stSlopeText(10.0 * r.m_STSlopePerStage[m_stLead]->at(stage));
    return QString();
}

TStageEdit TStageTable::edit(int stage, int column, const QString& typed)
{
    TStageEdit done;
    if (stage < 0 || stage >= rowCount() || !isEditable(column))
        return done;
    // With an ergometer n is 9: column 2 is the load, 3 METS, 4 heart rate, 5 pressure, and 7 and
    // 8 reach the last branch as ST level and slope. Column 6 was already turned away by
    // isEditable().
    const int n = columnCount();
    // Each kind stores nothing unless the whole entry is accepted.
    if (column < n - 6)
        done.accepted = editLoad(stage, column, typed, done);
    else if (column == n - 6)
        done.accepted = editMets(stage, typed, done);
    else if (column == n - 5)
        done.accepted = editHeartRate(stage, typed, done);
    else if (column == n - 4)
        done.accepted = editPressure(stage, typed, done);
    else
        done.accepted = editSt(stage, column == n - 1, typed, done);
    return done;
}

bool TStageTable::editLoad(int i, int column, const QString& typed, TStageEdit& done)
{
    // What the column holds, the unit it is typed and shown in, and the range
    // it must fall in, taken in the stored unit.
    struct TLoad
    {
        const char* name;
        std::string unit;
        bool (*valid)(double);
    };
    const int type = m_labels.protocolType();
    TLoad load;
    if (column == 2 && type == TProtocol::Ergometer)
        load = { "workload", m_labels.workloadUnit(), &TStageResults::isValidWorkload };
    else if (column == 2 && type == TProtocol::Treadmill)
        load = { "speed", "km/h", &TStageResults::isValidSpeed };
    else if (column == 3 && type == TProtocol::Treadmill)
        load = { "incline", "%", &TStageResults::isValidIncline };
    else if (column == 2 && type == TProtocol::Pharmacologic)
        load = { "dose", "", &TStageResults::isValidDose };
    else
        return false;
    double v = 0.0;
    // The range test sees the converted value, while setValue() below gets the typed one together
    // with its unit; handing it the converted value would convert twice.
    if (!TStageResults::parseNumber(typed, QString::fromStdString(load.unit), &v)
        || !load.valid(convertFromUnit(load.name, v, load.unit)))
        return false;
    m_protocol->stage(i).setValue(load.name, v, load.unit); // stored in the internal unit
    if (type == TProtocol::Pharmacologic) {
        done.cells.push_back({ i, column, QString::asprintf("%.0f", v) });
        return true; // a dose gives no METS
    }
    // The load must be stored before this, since the METS are computed from the protocol. The
    // assignment replaces the whole list, so the load's own cell is appended after it.
    done.cells = recomputeMets();
    done.cells.push_back({ i, column, QString::asprintf("%.1f %s", v, load.unit.c_str()) });
    done.metsPlot = true;
    return true;
}

// A typed value stands until recomputeMets() runs, as it does on the next accepted speed, incline
// or workload, and overwrites the METS of every stage.
bool TStageTable::editMets(int i, const QString& typed, TStageEdit& done)
{
    double v = 0.0;
    if (!TStageResults::parseNumber(typed, QString(), &v) || !TStageResults::isValidMets(v))
        return false;
    TResultSet& r = *m_study->m_results;
    r.setStageMets(i, v);
    rebuildMetsTrend();
    r.storeMetsMaxima();
    done.cells.push_back({ i, metsColumn(), metsText(v) });
    done.metsPlot = true;
    return true;
}

bool TStageTable::editHeartRate(int i, const QString& typed, TStageEdit& done)
{
    // Checked as a double first: a long row of digits does not fit an int.
    double v = 0.0;
    if (!TStageResults::parseNumber(typed, QStringLiteral("bpm"), &v) || !(v >= 0.0 && v < 1000.0)
        || !TStageResults::isValidHeartRate(static_cast<int>(v)))
        return false;
    TResultSet& r = *m_study->m_results;
    // A fraction is cut off: 72.9 is stored and shown as 72.
    const int hr = static_cast<int>(v);
    done.cells.push_back({ i, columnCount() - 5, QString::number(hr) });
    // The product's cell, trend point and plot flag follow only if the setter returns true; the
    // heart rate cell and the maxima are handled either way.
    if (r.setStageHeartRate(i, hr)) {
        const int product = static_cast<int>(r.m_DPPerStage->at(i));
        done.cells.push_back({ i, columnCount() - 3, QString::number(product) });
        TStageResults::setStagePoint(*m_protocol, i, r.m_DPTrend, product);
        done.dpPlot = true;
    }
    r.storeHeartRateMaxima();
    return true;
}

bool TStageTable::editPressure(int i, const QString& typed, TStageEdit& done)
{
    int systolic = 0;
    int diastolic = 0;
    if (!TStageResults::parsePressure(typed, &systolic, &diastolic)
        || !TStageResults::isValidPressure(systolic, diastolic))
        return false;
    TResultSet& r = *m_study->m_results;
    r.setStageBloodPressure(i, systolic, diastolic);
    // Read back from the results, so it has to follow the setter.
    const int product = static_cast<int>(r.m_DPPerStage->at(i));
    TStageResults::setStagePoint(
        *m_protocol, i, r.m_sysBPTrend, systolic, r.m_diaBPTrend, diastolic);
    TStageResults::setStagePoint(*m_protocol, i, r.m_DPTrend, product);
    r.storePressureMaxima();
    done.cells.push_back(
        { i, columnCount() - 4, QStringLiteral("%1/%2").arg(systolic).arg(diastolic) });
    done.cells.push_back({ i, columnCount() - 3, QString::number(product) });
    done.pressurePlot = true;
    done.dpPlot = true;
    return true;
}

// A typed 1.5 is stored as 0.15 and shown again as 1.5. No plot flag is raised for ST changes.
bool TStageTable::editSt(int i, bool slope, const QString& typed, TStageEdit& done)
{
    double mm = 0.0;
    const QString unit = slope ? QStringLiteral("mm/s") : QStringLiteral("mm");
    if (m_stLead == NoStLead || !TStageResults::parseNumber(typed, unit, &mm)
        || !TStageResults::isValidStMm(mm))
        return false;
    TResultSet& r = *m_study->m_results;
    const int n = columnCount();
    if (slope) {
        r.setStageStSlope(i, m_stLead, mm / 10.0);
        done.cells.push_back({ i, n - 1, stSlopeText(mm) });
    } else {
        r.setStageStLevel(i, m_stLead, mm / 10.0);
        done.cells.push_back({ i, n - 2, stLevelText(mm) });
    }
    return true;
}

// atof() turns a weight that is not a number into 0, and that 0 goes on into the calculation.
double TStageTable::computeMets(int stage) const
{
    return TStageResults::computeMets(
        *m_protocol, stage, std::atof(m_study->property("patient/weight")));
}

// Rewrites all stages, METS typed by hand included. The maxima and the trend come after the loop,
// so that they are taken when every stage has its new value.
std::vector<TStageCell> TStageTable::recomputeMets()
{
    TResultSet& r = *m_study->m_results;
    std::vector<TStageCell> cells;
    for (int i = 0; i < rowCount(); ++i) {
        const double m = computeMets(i);
        r.setStageMets(i, m);
        cells.push_back({ i, metsColumn(), metsText(m) });
    }
    r.storeMetsMaxima();
    rebuildMetsTrend();
    return cells;
}

void TStageTable::rebuildMetsTrend()
{
    const TResultSet& r = *m_study->m_results;
    TStageResults::rebuildMetsTrend(*m_protocol, *r.m_METSPerStage, r.m_METSTrend);
}
