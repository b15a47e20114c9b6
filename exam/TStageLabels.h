#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

class TStage;

// How a stress test names its stages and their loads, for the stage header,
// the prompts, the stage table and the stage events. Each window keeps its
// own, made for its planned protocol's type, so that two windows of
// different types never rename each other's stages.
class TStageLabels
{
    Q_DECLARE_TR_FUNCTIONS(TStageLabels)

public:
    // workloadUnit: "watts" or "kgm/min", the unit ergometer loads are shown in.
    TStageLabels(int protocolType, std::string workloadUnit);

    int protocolType() const { return m_type; }
    const std::string& workloadUnit() const { return m_workloadUnit; }

    QString phaseName(int phase) const; // empty for a phase that is not in the table
    QString stageText(int phase, int number) const; // "Exercise 2"
    // One line for the header and the prompt; empty for the types without a load.
    QString loadText(const TStage& stage) const;

    QStringList tableHeader() const;
    // The load cells of a table row, one per load column of the header.
    QStringList loadCells(const TStage& stage) const;

private:
    int m_type;
    std::string m_workloadUnit;
    std::map<int, QString> m_phaseNames;
};
