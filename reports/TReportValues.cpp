/*
 * Turns a study, the report options and the selected events into the text of one named report
 * field at a time. TReportValues::value chooses by name and passes "stage/" keys on to stageValue;
 * both read numbers through scalar and perStage, which give 0 for a missing result. Stage texts
 * need the study's protocol to be a TProtocol, and staged yields null otherwise. The free
 * functions work out beat intervals from stored marks and match an event to its stage.
 */
#include "TReportValues.h"

#include "TBeatInterval.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TEventList.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TStudy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>

#include <cmath>

namespace {

// The context is fixed because these texts are translated outside any QObject class; changing it
// would lose their existing translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("TErgoReport", text);
}

// A missing result reads 0.0, which callers cannot tell from a stored zero; several of them
// therefore treat 0 as not measured.
double scalar(const TStudy& study, const char* name)
{
    const TResult* r = study.m_results ? study.m_results->find(name) : nullptr;
    return r ? r->m_value : 0.0;
}

// The cast gives null both for a missing result and for one that is not an array, so either case
// reads 0.0.
double perStage(const TStudy& study, const std::string& name, int stage)
{
    const auto* r = study.m_results
        ? dynamic_cast<const TResultArray*>(study.m_results->find(name.c_str()))
        : nullptr;
    return r ? r->at(stage) : 0.0;
}

const TProtocol* staged(const TStudy& study)
{
    return dynamic_cast<const TProtocol*>(study.m_protocol.get());
}

QString number(long value)
{
    return QString::number(value);
}

} // namespace

QMap<QString, QString> beatMeasurements(const TStudy& study)
{
    QMap<QString, QString> m;
    const TSignal* ecg = study.m_ecgFile.get();
    // Kept as a double until the range check has passed, so a negative, NaN or too large value is
    // never converted to an index.
    const double channel = scalar(study, "measurementChannel");
    if (ecg && channel >= 0.0 && channel < ecg->channelCount())
        m.insert("lead", QString::fromUtf8(ecg->channel(static_cast<int>(channel))->name()));
    const double rr = scalar(study, "avgRRInterval");
    if (rr > 0.0)
        m.insert("RR", number(roundedMilliseconds(rr)));
    const double pOn = scalar(study, "POnset");
    const double qrsOn = scalar(study, "QRSOnset");
    const double qrsOff = scalar(study, "QRSOffset");
    const double tOff = scalar(study, "TOffset");
    // A mark of 0 counts as unset, and every interval here needs the QRS onset. With P onset 0.10
    // s, QRS onset 0.26 s and QRS offset 0.35 s, PR is 160 ms and QRS 90 ms.
    if (qrsOn != 0.0) {
        if (pOn != 0.0)
            m.insert("PR", number(roundedMilliseconds(qrsOn - pOn)));
        if (qrsOff != 0.0)
            m.insert("QRS", number(roundedMilliseconds(qrsOff - qrsOn)));
        if (tOff != 0.0) {
            const double qt = tOff - qrsOn;
            m.insert("QT", number(roundedMilliseconds(qt)));
            // Bazett's correction, with RR in seconds: QT 0.36 s at RR 0.81 s gives 0.36 / 0.9 =
            // 0.40 s, printed as 400. The outer test on rr keeps the divisor above zero.
            if (rr > 0.0)
                m.insert("QTc", number(roundedMilliseconds(qt / std::sqrt(rr))));
        }
    }
    // Values of -999 or lower stand for no axis and get no entry; the cast drops the fraction
    // toward zero, so -30.7 prints as -30.
    const double axis = scalar(study, "QRSAxis");
    if (axis > -999.0)
        m.insert("QRS_axis", number(static_cast<long>(axis)));
    return m;
}

std::string configuredWorkloadUnits()
{
    return QSettings().value("Config/ErgometerWorkloadUnits").toString() == "watts" ? "watts"
                                                                                    : "kgm/min";
}

int eventStage(const TProtocol* protocol, double position, double duration)
{
    if (!protocol)
        return -1;
    if (duration != TEvent::StageEventSeconds || position <= 0.0)
        return protocol->stageAt(position);
    // Stages of 60, 8 and 60 s end at 60, 68 and 128 s. The second stage's own event starts at 57
    // s, inside the first stage, but ends at 68 s; the gaps are 8, 0 and 60, so index 1 is
    // returned.
    const double end = position + duration;
    int nearest = -1;
    double gap = 0.0;
    double stageEnd = 0.0;
    for (int s = 0; s < protocol->stageCount(); ++s) {
        stageEnd += protocol->stage(s).duration();
        const double g = std::abs(stageEnd - end);
        // The first stage is taken whatever its gap; after that the strict comparison lets a later
        // stage win only when it is really nearer. Without stages the result stays -1.
        if (nearest < 0 || g < gap) {
            nearest = s;
            gap = g;
        }
    }
    return nearest;
}

// The pointers are stored unchecked, and value dereferences the study and the options at once, so
// those two must not be null. The planned protocol is optional and stays null until
// setPlannedProtocol is called.
TReportValues::TReportValues(const TStudy* study, const TReportOptions* options,
    const QList<TReportEvent>* events, const QMap<QString, QString>* measurements,
    std::string workloadUnits)
    : m_study(study)
    , m_options(options)
    , m_events(events)
    , m_measurements(measurements)
    , m_workloadUnits(std::move(workloadUnits))
{
}

QString TReportValues::property(const char* key) const
{
    return QString::fromUtf8(m_study->property(key));
}

int TReportValues::stChannel() const
{
    const TSignal* ecg = m_study->m_ecgFile.get();
    if (!ecg)
        return -1;
    // Held in a local because constData points into it and must stay valid during the lookup.
    const QByteArray name = m_options->stLeadName.toUtf8();
    const TChannel* c = ecg->findChannel(name.constData());
    // The results keep per-lead values for the first sixteen channels only.
    return c && c->index() < TSignal::MaxChannels ? c->index() : -1;
}

// An unknown phase gives an empty name with known set to false, which stageValue returns as its
// own result.
QString TReportValues::stageName(int phase, bool& known) const
{
    known = true;
    switch (phase) {
    case TStage::Rest:
        return tr("Rest");
    case TStage::Exercise:
        return tr("Exercise");
    case TStage::Recovery:
        return tr("Recovery");
    default:
        known = false;
        return QString();
    }
}

QString TReportValues::stageLoad(int index, bool eventText) const
{
    const TProtocol* p = staged(*m_study);
    if (!p || index < 0 || index >= p->stageCount())
        return QString();
    const TStage& s = p->stage(index);
    switch (p->type()) {
    case TProtocol::Treadmill:
        return QString::asprintf(
            "%.1f %s / %.1f %s", s.value("speed", "km/h"), "km/h", s.value("incline", "%"), "%");
    case TProtocol::Ergometer:
        // The same unit string is passed to the stage and printed after the number, so the request
        // and the label stay in step.
        return QString::asprintf(
            "%.1f %s", s.value("workload", m_workloadUnits), m_workloadUnits.c_str());
    case TProtocol::Pharmacologic:
        // Event text keeps up to six significant digits, while the stage field is rounded to a
        // whole number: a dose of 12.25 gives "Dose 12.25" in one and "12" in the other.
        if (eventText)
            return tr("Dose %1").arg(QString::number(s.value("dose", ""), 'g', 6));
        return QString::asprintf("%.0f", s.value("dose", ""));
    default:
        return QString();
    }
}

QString TReportValues::eventInfo(double position, double duration) const
{
    const TProtocol* p = staged(*m_study);
    const int s = eventStage(p, position, duration);
    // eventStage returns -1 for a null protocol, so this test also protects the use of p below.
    if (s < 0)
        return QString();
    bool known = false;
    // Both strings go into a single arg call, so nothing inside the stage name can be taken for
    // the placeholder of the load. The pressures and the heart rate lose their fractions: 131.8
    // prints as 131.
    return tr("%1 - %2 - HR: %3 - BP: %4/%5")
        .arg(stageName(p->stage(s).phase(), known), stageLoad(s, true))
        .arg(static_cast<int>(perStage(*m_study, "BPMPerStage", s)))
        .arg(static_cast<int>(perStage(*m_study, "sysBPPerStage", s)))
        .arg(static_cast<int>(perStage(*m_study, "diaBPPerStage", s)));
}

// recNo is an index into the events for the event names and a stage index for "stage/" names; the
// other names ignore it. A true result can still carry an empty text.
bool TReportValues::value(const QString& name, int recNo, QString& out) const
{
    const TReportOptions& o = *m_options;
    const TStudy& study = *m_study;
    const TProtocol* p = staged(study);
    if (name == "headerTitle") {
        out = o.headerTitle;
    } else if (name == "headerInfo") {
        out = o.headerInfo;
    } else if (name == "reportTitle") {
        out = study.m_echoScoring ? QStringLiteral("Estudio Ergometría/Ecoestrés")
                                  : QStringLiteral("Estudio Ergometría 12 derivaciones");
    } else if (name == "signatureName") {
        out = o.signatureName;
    } else if (name == "signatureLicense") {
        out = o.signatureLicense;
    } else if (name == "stagePropsLabel") {
        if (!p)
            return false;
        if (p->type() == TProtocol::Treadmill)
            out = tr("Speed/incline");
        else if (p->type() == TProtocol::Ergometer)
            out = tr("Workload");
        else if (p->type() == TProtocol::Pharmacologic)
            out = tr("Dose");
        else
            return false;
    } else if (name == "eventDescription") {
        if (recNo < 0 || recNo >= m_events->size())
            return false;
        out = m_events->at(recNo).description;
    } else if (name == "eventInfo") {
        if (recNo < 0 || recNo >= m_events->size())
            return false;
        const TReportEvent& e = m_events->at(recNo);
        out = eventInfo(e.time, e.duration);
    } else if (name.startsWith("demo/")) {
        // The temporary byte array lives until the end of the statement, so its pointer is valid
        // throughout the call.
        out = property(name.mid(5).toUtf8().constData());
    } else if (name == "patientIdLabel") {
        // Tests the same property as patientIdValue, so that the label matches the number printed
        // beside it.
        out = property("patient/medicalHistoryNumber").isEmpty() ? "Doc." : "ID/#H.C.";
    } else if (name == "patientIdValue") {
        const QString history = property("patient/medicalHistoryNumber");
        out = !history.isEmpty()
            ? history
            : property("patient/personIdType") + ' ' + property("patient/personIdNumber");
    } else if (name == "studyDateTime" || name == "studyDateTimeX") {
        const QDateTime t = QDateTime::fromString(
            QString::fromStdString(study.studyDateTime()), "yyyyMMddHHmmss");
        // A timestamp that does not parse gives an empty text and still counts as handled.
        out = t.isValid() ? t.toString(name == "studyDateTime" ? "dd/MM/yyyy" : "dd/MM/yyyy HH:mm")
                          : QString();
    } else if (name == "patientBMI") {
        const double weight = property("patient/weight").toDouble();
        // Height is converted from centimetres to metres: 80 kg at 175 cm gives 80 / 3.0625,
        // printed as "26.1". Missing or non-numeric text converts to 0, and a zero height leaves
        // the field empty instead of dividing by it.
        const double height = property("patient/height").toDouble() * 0.01;
        out = height > 0.0 ? QString::asprintf("%.1f", weight / (height * height)) : QString();
    } else if (name == "patientRiskFactors") {
        // Cleared first because the loop appends, one factor per line, with its comment in
        // brackets when there is one.
        out.clear();
        for (const std::string& factor : study.riskFactorNames()) {
            std::string comment;
            if (!study.riskFactor(factor, comment))
                continue;
            out += QString::fromStdString(factor);
            if (!comment.empty())
                out += QStringLiteral(" [%1]").arg(QString::fromStdString(comment));
            out += '\n';
        }
    } else if (name.startsWith("beatMeasurement/")) {
        // A measurement without an entry prints as "--", not as an empty field. The 16 is the
        // length of the prefix, as 5 and 6 are for "demo/" and "stage/".
        out = m_measurements->value(name.mid(16), QStringLiteral("--"));
    } else if (name == "ecgFilters") {
        QStringList parts;
        if (o.notchFilter)
            parts << tr("notch 50hz");
        if (o.lowPassFilter)
            parts << tr("muscle noise");
        if (o.baselineFilter)
            parts << tr("baseline fix");
        out = parts.isEmpty() ? tr("none") : parts.join(", ");
    } else if (name == "timeScale") {
        out = QString::number(o.timeScale, 'g', 3);
    } else if (name == "ampScale") {
        out = QString::number(o.ampScale);
    } else if (name == "STLeadName") {
        out = o.stLeadName;
    } else if (name == "maxHR") {
        out = QString::number(static_cast<int>(scalar(study, "maxBPM")));
    } else if (name == "pctMaxHR" || name == "pctSubMaxHR") {
        const int zone = property(
            name == "pctMaxHR" ? "patient/trainingZoneMax" : "patient/trainingZoneSubMax")
                             .toInt();
        const int hr = static_cast<int>(scalar(study, "maxBPM"));
        // Integer percentage, rounded down: 150 beats against a zone of 180 gives 15000 / 180 =
        // 83. A zone that is missing or not a number converts to 0 and prints "0".
        out = QString::number(zone != 0 ? hr * 100 / zone : 0);
    } else if (name == "maxSysBP" || name == "maxDiaBP" || name == "maxDP") {
        // The field name is also the name of the stored result, so renaming one means renaming the
        // other.
        out = QString::number(static_cast<int>(scalar(study, name.toLatin1().constData())));
    } else if (name == "maxMETS" || name == "maxVO2") {
        const double v = scalar(study, name.toLatin1().constData());
        // Zero, which includes a missing result, leaves the field empty.
        out = v > 0.0 ? QString::asprintf("%.1f", v) : QString();
    } else if (name.startsWith("stage/")) {
        return stageValue(name.mid(6), recNo, out);
    } else {
        return false;
    }
    return true;
}

// Every key needs a protocol and a valid stage index; the name of an unknown phase and an unknown
// key also return false.
bool TReportValues::stageValue(const QString& key, int index, QString& out) const
{
    const TStudy& study = *m_study;
    const TProtocol* p = staged(study);
    if (!p || index < 0 || index >= p->stageCount())
        return false;
    const TStage& stage = p->stage(index);
    if (key == "name") {
        bool known = false;
        out = stageName(stage.phase(), known);
        return known;
    }
    if (key == "duration") {
        double seconds = stage.duration();
        if (m_options->showExpectedStageDuration && stage.phase() == TStage::Exercise
            && m_planned) {
            // The planned protocol may hold more or fewer rest stages than were performed.
            const int planned
                = index - p->countPhase(TStage::Rest) + m_planned->countPhase(TStage::Rest);
            // With three rest stages performed and one planned, index 4 becomes 4 - 3 + 1 = 2. An
            // index outside the planned protocol keeps the performed duration.
            if (planned >= 0 && planned < m_planned->stageCount())
                seconds = m_planned->stage(planned).duration();
        }
        // Fractions of a second are dropped and minutes do not roll over into hours: 185.9 s
        // prints "03:05" and 3600 s prints "60:00".
        const int whole = static_cast<int>(seconds);
        out = QString::asprintf("%02d:%02d", whole / 60, whole % 60);
    } else if (key == "props") {
        out = stageLoad(index, false);
    } else if (key == "tiltElapsed") {
        // Elapsed time counts from the end of the first stage to the end of this one, in whole
        // minutes: ends at 300 s and 900 s give "10 min.".
        if (stage.phase() == TStage::Rest)
            out = QStringLiteral("Basal");
        else
            out = QStringLiteral("%1 min.").arg(
                static_cast<int>((p->stageEndTime(index) - p->stageEndTime(0)) / 60.0));
    } else if (key == "METS") {
        const double v = perStage(study, "METSPerStage", index);
        out = v > 0.0 ? QString::asprintf("%.1f", v) : QString();
    } else if (key == "HR") {
        out = QString::asprintf("%d", static_cast<int>(perStage(study, "BPMPerStage", index)));
    } else if (key == "BP") {
        out = QString::asprintf("%d/%d", static_cast<int>(perStage(study, "sysBPPerStage", index)),
            static_cast<int>(perStage(study, "diaBPPerStage", index)));
    } else if (key == "DP") {
        out = QString::asprintf("%d", static_cast<int>(perStage(study, "DPPerStage", index)));
    } else if (key == "STLevel" || key == "STSlope") {
        const int c = stChannel();
        // Without a usable ST lead the field is blank but still counts as handled.
        if (c < 0) {
            out.clear();
            return true;
        }
        const bool level = key == "STLevel";
        // The channel index is part of the result's name, as in "STLevelPerStage(4)".
        const std::string result
            = (level ? "STLevelPerStage(" : "STSlopePerStage(") + std::to_string(c) + ")";
        // The factor of 10 is fixed and does not follow the ampScale option: a stored 0.12 prints
        // as "1.2 mm".
        out = QString::asprintf(
            level ? "%.1f mm" : "%.1f mm/s", perStage(study, result, index) * 10.0);
    } else {
        return false;
    }
    return true;
}
