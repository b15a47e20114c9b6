/*
 * Converts protocols to and from JSON, supplies the built-in set and keeps the named library in
 * step with its file. Start-up goes through loadOrSeed, which takes what load finds or falls back
 * to the built-ins and tries to write them. After that, lookups are answered from the map in
 * memory, while put and remove change the map first and then rewrite the file. The map key is the
 * name that counts: saving writes it over the name inside the protocol.
 */
#include "TProtocolLibrary.h"

#include "TFileHandle.h"
#include "TStudyError.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

// Positions match TProtocol::Type and, below, TStage::Phase, because the index is used as the enum
// value. The texts are stored in files, so renaming one makes existing entries unrecognised. The
// loops and range checks further down repeat the counts 5 and 3 and must grow with the tables.
const char* const kTypeNames[] = { "treadmill", "ergometer", "ecg", "tiltTest", "pharmacologic" };
const char* const kPhaseNames[] = { "rest", "exercise", "recovery" };

// Whole seconds: a missing, non-numeric or fractional value gives 0.
int wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    double d = value.toDouble();
    // The range is tested before the cast because converting a double outside int's range is
    // undefined. A duration of 90 passes, 90.5 gives 0.
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

// Drops the fraction before writing, since wholeNumber would read a fractional duration back as 0:
// 59.9 is stored as 59 and comes back as 59.
double truncatedSeconds(double d)
{
    if (!std::isfinite(d))
        return 0.0;
    // Clamped so that a wild duration still writes as an integer.
    const double limit = 2147483647.0;
    return std::trunc(std::max(-limit, std::min(limit, d)));
}

// Decides which stage values are read and written for a type. A value outside its type's list,
// such as a workload in a treadmill protocol, is not saved; the types under default keep just
// phase and duration.
std::vector<const char*> valueNamesOf(int type)
{
    switch (type) {
    case TProtocol::Treadmill:
        return { "speed", "incline" };
    case TProtocol::Ergometer:
        return { "workload" };
    case TProtocol::Pharmacologic:
        return { "dose" };
    default:
        return {};
    }
}

// Internal units: the names pass unchanged through setValue with these.
const char* internalUnit(const char* name)
{
    std::string n = name;
    if (n == "speed")
        return "km/h";
    if (n == "incline")
        return "%";
    if (n == "workload")
        return "watts";
    return "";
}

} // namespace

// Lenient by design of its defaults: an unknown type stays Treadmill, an unknown phase stays
// Exercise, and a missing or non-numeric value becomes 0. Nothing here throws or reports a
// malformed entry.
TProtocol protocolFromJson(const QJsonObject& object)
{
    TProtocol protocol;
    protocol.m_name = object.value("name").toString().toStdString();
    QString typeText = object.value("type").toString();
    for (int t = 0; t < 5; ++t) {
        if (typeText == QLatin1String(kTypeNames[t]))
            protocol.setType(t);
    }
    // Must follow the type loop, as the names depend on the type just read.
    const std::vector<const char*> valueNames = valueNamesOf(protocol.type());
    const QJsonArray stages = object.value("stages").toArray();
    for (const QJsonValue& element : stages) {
        QJsonObject stageObject = element.toObject();
        // Inserting at the count appends a default stage. The reference is used only until the
        // next pass, when the vector may move.
        TStage& stage = protocol.insertStage(protocol.stageCount());
        QString phaseText = stageObject.value("phase").toString();
        for (int p = 0; p < 3; ++p) {
            if (phaseText == QLatin1String(kPhaseNames[p]))
                stage.setPhase(p);
        }
        stage.setDuration(wholeNumber(stageObject.value("duration")));
        for (const char* name : valueNames)
            stage.setValue(name, stageObject.value(name).toDouble(0.0), internalUnit(name));
    }
    return protocol;
}

QJsonObject protocolToJson(const TProtocol& protocol)
{
    QJsonObject object;
    object.insert("name", QString::fromStdString(protocol.m_name));
    int type = protocol.type();
    object.insert("type", type >= 0 && type < 5 ? QString(kTypeNames[type]) : QString());
    const std::vector<const char*> valueNames = valueNamesOf(type);
    QJsonArray stages;
    for (int i = 0; i < protocol.stageCount(); ++i) {
        const TStage& stage = protocol.stage(i);
        QJsonObject stageObject;
        // A phase outside the table is left out, and reading the entry back then gives Exercise.
        if (stage.phase() >= 0 && stage.phase() < 3)
            stageObject.insert("phase", QString(kPhaseNames[stage.phase()]));
        stageObject.insert("duration", static_cast<qint64>(truncatedSeconds(stage.duration())));
        // Reads in the internal unit, so the number goes to the file without conversion, matching
        // the unit used in protocolFromJson.
        for (const char* name : valueNames)
            stageObject.insert(name, stage.value(name, internalUnit(name)));
        stages.append(stageObject);
    }
    object.insert("stages", stages);
    return object;
}

std::map<std::string, TProtocol> builtInProtocols()
{
    std::map<std::string, TProtocol> library;
    // Builds a 300-second rest, the opening loads, the main loads and three recovery stages, each
    // load being speed in km/h and incline in percent. The opening loads have their own duration;
    // an empty list skips them. "Bruce" thus gets 1 + 7 + 3 = 11 stages.
    auto treadmill
        = [&library](const char* name, std::vector<std::pair<double, double>> first,
              double firstSeconds, std::vector<std::pair<double, double>> loads, double seconds) {
              TProtocol p;
              p.m_name = name;
              p.setType(TProtocol::Treadmill);
              p.addTreadmillStage(TStage::Rest, 300, 0, 0);
              for (auto& load : first)
                  p.addTreadmillStage(TStage::Exercise, firstSeconds, load.first, load.second);
              for (auto& load : loads)
                  p.addTreadmillStage(TStage::Exercise, seconds, load.first, load.second);
              for (double r : { 60.0, 180.0, 300.0 })
                  p.addTreadmillStage(TStage::Recovery, r, 0, 0);
              library[name] = p;
          };
    // Same shape for watts, but the recovery times come from the caller because they differ
    // between the protocols.
    auto ergometer = [&library](const char* name, std::vector<double> watts, double seconds,
                         std::vector<double> recovery) {
        TProtocol p;
        p.m_name = name;
        p.setType(TProtocol::Ergometer);
        p.addErgometerStage(TStage::Rest, 300, 0);
        for (double w : watts)
            p.addErgometerStage(TStage::Exercise, seconds, w);
        for (double r : recovery)
            p.addErgometerStage(TStage::Recovery, r, 0);
        library[name] = p;
    };

    treadmill("Bruce", {}, 0,
        { { 2.7, 10 }, { 4.0, 12 }, { 5.4, 14 }, { 6.7, 16 }, { 8.0, 18 }, { 8.8, 20 },
            { 9.6, 22 } },
        180);
    treadmill("Bruce (modif.)", {}, 0,
        { { 2.7, 0 }, { 2.7, 5 }, { 2.7, 10 }, { 4.0, 12 }, { 5.4, 14 }, { 6.7, 16 }, { 8.0, 18 },
            { 8.8, 20 } },
        180);
    std::vector<std::pair<double, double>> balke;
    // One stage per percent from 2 to 25 makes 24 one-minute stages, after the two-minute opening
    // at 0 percent.
    for (int incline = 2; incline <= 25; ++incline)
        balke.push_back({ 5.4, incline });
    treadmill("Balke-Ware", { { 5.4, 0 } }, 120, balke, 60);
    treadmill("Naughton", { { 3.2, 0 } }, 120,
        { { 3.2, 3.5 }, { 3.2, 7 }, { 3.2, 10.5 }, { 3.2, 14 }, { 3.2, 17.5 }, { 3.2, 21 } }, 120);
    ergometer("Who", { 25, 50, 75, 100, 125, 150, 175, 200 }, 180, { 60, 180, 300 });
    ergometer("Astrand (m.)", { 100, 150, 200, 250, 300 }, 120, { 60, 120, 300 });
    ergometer("Astrand (f.)", { 50, 75, 100, 125, 150 }, 120, { 60, 120, 300 });
    return library;
}

TProtocolLibrary::TProtocolLibrary(QString path)
    : m_path(std::move(path))
{
}

bool TProtocolLibrary::load()
{
    // Cleared first, so every early return or throw below leaves the library empty.
    m_protocols.clear();
    QFile file(m_path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw TStudyError("Cannot open protocol table");
    QByteArray bytes = file.readAll();
    // No bytes counts as a failed read, not as an unusable table: the throw passes through
    // loadOrSeed, which then neither moves nor replaces the file.
    if (bytes.isEmpty())
        throw TStudyError("Cannot read protocol table");
    file.close();

    QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isNull() || document.isEmpty())
        return false;
    // A document whose top level is an object yields an empty array here and so returns false.
    const QJsonArray array = document.array();
    if (array.isEmpty())
        return false;
    for (const QJsonValue& element : array) {
        QJsonObject object = element.toObject();
        std::string name = object.value("name").toString().toStdString();
        // Entries sharing a name overwrite one another, so the last in the file wins.
        m_protocols[name] = protocolFromJson(object);
    }
    return true;
}

void TProtocolLibrary::save() const
{
    QJsonArray array;
    for (const auto& entry : m_protocols) {
        // The key is the protocol's name: a protocol saved under a new key
        // (a rename) must come back under that key.
        TProtocol named = entry.second;
        named.m_name = entry.first;
        array.append(protocolToJson(named));
    }
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);

    // Checked, synced and renamed over the old table only when whole: a full
    // disk never leaves it short or empty.
    if (TFileHandle::replaceContents(
            QFile::encodeName(m_path).toStdString(), bytes.constData(), bytes.size())
        != TFileHandle::Outcome::Done)
        throw TStudyError("Cannot write protocol table");
}

void TProtocolLibrary::loadOrSeed()
{
    if (load())
        return;
    // Reached only when load returned false, that is for an absent file or one without a usable
    // array.
    m_protocols = builtInProtocols();
    if (QFile::exists(m_path)) {
        QString stamp = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
        QString aside = m_path + ".bad-" + stamp;
        // Looks for a free name because QFile::rename does not overwrite. A second file set aside
        // within the same second gets "-2", the next "-3".
        for (int n = 2; QFile::exists(aside); ++n)
            aside = m_path + ".bad-" + stamp + "-" + QString::number(n);
        // If it cannot be moved, keep it untouched and run on the built-ins.
        if (!QFile::rename(m_path, aside))
            return;
    }
    try {
        save();
    } catch (const TStudyError&) {
        // Start-up goes on with the built-ins in memory.
    }
}

// The map keeps its keys sorted, so the names come in byte order, capitals before small letters.
std::list<std::string> TProtocolLibrary::names() const
{
    std::list<std::string> list;
    for (const auto& entry : m_protocols)
        list.push_back(entry.first);
    return list;
}

// When the name is unknown, out keeps what the caller had in it.
bool TProtocolLibrary::get(const std::string& name, TProtocol& out) const
{
    auto it = m_protocols.find(name);
    if (it == m_protocols.end())
        return false;
    out = it->second;
    return true;
}

void TProtocolLibrary::put(const std::string& name, const TProtocol& protocol)
{
    TProtocol copy = protocol;
    copy.m_name = name;
    m_protocols[name] = copy;
    save();
}

void TProtocolLibrary::remove(const std::string& name)
{
    // Erasing an unknown name changes nothing, yet the file is still rewritten and a write failure
    // still throws.
    m_protocols.erase(name);
    save();
}
