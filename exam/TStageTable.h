#pragma once

#include "TStageLabels.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class TProtocol;
class TStudy;

// A cell that an edit gave a new text.
struct TStageCell
{
    int stage;
    int column;
    QString text;
};

// What an edit did. Refused: nothing was stored and the cell shows text()
// again. Accepted: the cells to show anew and the plots whose series changed.
struct TStageEdit
{
    bool accepted = false;
    std::vector<TStageCell> cells;
    bool pressurePlot = false;
    bool dpPlot = false;
    bool metsPlot = false; // its y range follows the new values
};

// The stress review's stage table without its widget: a row per performed
// stage, the text of every cell as the stored results show it, the cells the
// physician may change, and what an accepted change stores. A load recomputes
// every stage's METS (ACSM); HR and SBP give the double product, which is
// never typed; each change corrects the stage's trend points and the maxima
// that the report prints. Works on the study in memory, through its result
// set; the study and the protocol must outlive the table.
class TStageTable
{
    Q_DECLARE_TR_FUNCTIONS(TStageTable)

public:
    static constexpr int NoStLead = -1;

    // protocol: the study's performed protocol, or a stand-in without stages.
    TStageTable(TStudy* study, TProtocol* protocol);

    const TStageLabels& labels() const { return m_labels; }
    // "watts" or "kgm/min" (the default), in which workloads show and are typed.
    void setWorkloadUnits(const std::string& units);
    int rowCount() const;
    // The load columns follow the protocol type; the last six count from the end.
    int columnCount() const;
    QStringList header(const QString& stLeadName) const;
    bool isEditable(int column) const;
    QString text(int stage, int column) const;

    // The channel whose ST level and slope the last two columns show;
    // NoStLead leaves them empty and refuses their edits.
    int stLead() const { return m_stLead; }
    void setStLead(int channel); // NoStLead, or 0 up to the result set's ST lead count

    // A typed cell: the leading number (with or without the unit the cell
    // shows) or, for SBP/DBP, "systolic/diastolic", in the range a study can
    // hold and a physician could mean.
    TStageEdit edit(int stage, int column, const QString& typed);

    // From the stage's load and the study's "patient/weight".
    double computeMets(int stage) const;
    // Every stage's METS from its load, their maxima and the METS trend; the
    // METS cells to show, which here read "0.0" for zero too.
    std::vector<TStageCell> recomputeMets();

private:
    int metsColumn() const { return columnCount() - 6; }
    // Each stores an accepted entry and says what to show; false for a refused one.
    bool editLoad(int stage, int column, const QString& typed, TStageEdit& done);
    bool editMets(int stage, const QString& typed, TStageEdit& done);
    bool editHeartRate(int stage, const QString& typed, TStageEdit& done);
    bool editPressure(int stage, const QString& typed, TStageEdit& done);
    bool editSt(int stage, bool slope, const QString& typed, TStageEdit& done);
    void rebuildMetsTrend();

    TStudy* m_study; // not owned
    TProtocol* m_protocol; // not owned
    TStageLabels m_labels;
    int m_stLead = 0;
};
