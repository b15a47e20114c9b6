/*
 * Turns stages into display text according to the protocol type and the workload unit, both fixed
 * at construction. The phase names are looked up once, there, so a later change of language does
 * not reach them, while the table header is translated at each call. Numbers are read from the
 * stage in the same unit that is printed beside them.
 */
#include "TStageLabels.h"

#include "TProtocol.h"

#include <utility>

TStageLabels::TStageLabels(int protocolType, std::string workloadUnit)
    : m_type(protocolType)
    , m_workloadUnit(std::move(workloadUnit))
{
    // The tilt test's names are those of its protocol sheets, never translated.
    if (m_type == TProtocol::TiltTest)
        m_phaseNames = { { TStage::Rest, QStringLiteral("Basal") }, { TStage::Exercise, QString() },
            { TStage::Recovery, QStringLiteral("Control") } };
    else
        m_phaseNames = { { TStage::Rest, tr("Rest") }, { TStage::Exercise, tr("Exercise") },
            { TStage::Recovery, tr("Recovery") } };
}

QString TStageLabels::phaseName(int phase) const
{
    const auto it = m_phaseNames.find(phase);
    return it == m_phaseNames.end() ? QString() : it->second;
}

QString TStageLabels::stageText(int phase, int number) const
{
    return QStringLiteral("%1 %2").arg(phaseName(phase)).arg(number);
}

QString TStageLabels::loadText(const TStage& stage) const
{
    switch (m_type) {
    case TProtocol::Treadmill:
        return QString::asprintf("%.1f %s / %.0f %s", stage.value("speed", "km/h"), "km/h",
            stage.value("incline", "%"), "%");
    case TProtocol::Ergometer:
        // The unit goes to value() as well as into the text, so the number and its label cannot
        // disagree.
        return QString::asprintf(
            "%.1f %s", stage.value("workload", m_workloadUnit), m_workloadUnit.c_str());
    case TProtocol::Pharmacologic:
        // Six significant digits without trailing zeros: 2.5 reads "Dose 2.5" and 10 reads "Dose
        // 10".
        return tr("Dose %1").arg(QString::number(stage.value("dose", ""), 'g', 6));
    default:
        return QString();
    }
}

QStringList TStageLabels::tableHeader() const
{
    QStringList header { tr("Stage"), tr("Duration") };
    // These columns must match loadCells in number and order: two for a treadmill, one for an
    // ergometer or a drug dose, none for other types. A change to one without the other puts
    // values under the wrong headings.
    if (m_type == TProtocol::Treadmill)
        header << tr("Speed") << tr("Incline");
    else if (m_type == TProtocol::Ergometer)
        header << tr("Workload");
    else if (m_type == TProtocol::Pharmacologic)
        header << tr("Dose");
    header << tr("METS") << tr("HR") << tr("SBP/DBP") << tr("DP") << tr("ST [V5]")
           << tr("∆ST [V5]");
    return header;
}

QStringList TStageLabels::loadCells(const TStage& stage) const
{
    switch (m_type) {
    case TProtocol::Treadmill:
        return { QString::asprintf("%.1f %s", stage.value("speed", "km/h"), "km/h"),
            QString::asprintf("%.1f %s", stage.value("incline", "%"), "%") };
    case TProtocol::Ergometer:
        return { QString::asprintf(
            "%.1f %s", stage.value("workload", m_workloadUnit), m_workloadUnit.c_str()) };
    case TProtocol::Pharmacologic:
        return { QString::asprintf("%.0f", stage.value("dose", "")) };
    default:
        return {};
    }
}
