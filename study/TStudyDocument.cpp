/*
 * Turns a study into its document and back. A document is an 8-byte tag followed by JSON, which is
 * compressed when written. Saving builds the JSON in memory and replaces the old file in one step.
 * Loading checks the size, the tag and the JSON's bounds before parsing, fills a new study and
 * opens the two recording files that lie beside the document. The reader returns false for a file
 * it cannot take as a study and true with a null document for damaged content; the loader turns
 * both into a null study.
 */
#include "TStudyDocument.h"

#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TFileHandle.h"
#include "TJsonBounds.h"
#include "TJsonFields.h"
#include "TProtocolLibrary.h"
#include "TStudy.h"
#include "TStudyError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <zlib.h>

// Saving and loading both run through this list, so a key missing here is neither written nor
// restored. The size must match the strings: a spare slot would hold a null pointer.
const char* const kStudyPropertyKeys[12] = { "baseFilename", "status", "studyType",
    "institutionName", "technicianName", "doctorName", "referringDoctorName", "treatment",
    "indication", "comments", "conclusion", "protocolName" };

// The JSON uses the bare key, while the study keeps the value under patient/ plus the key, apart
// from its own properties.
const char* const kPatientKeys[21] = { "firstName", "lastName", "sex", "age", "weight", "height",
    "trainingZoneMax", "trainingZoneSubMax", "birthDate", "personIdType", "personIdNumber",
    "medicalGroupName", "medicalGroupNumber", "medicalHistoryNumber", "address", "city", "state",
    "country", "phoneNumber", "animalSpecies", "animalBreed" };

namespace {

const char kMagic1[] = "VXSTUDY1";
const char kMagic2[] = "VXSTUDY2";
// Leaves out the terminating zero, which makes each array nine bytes long.
const int kMagicSize = 8;

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string utf8(const QJsonValue& value)
{
    return value.isString() ? value.toString().toStdString() : std::string();
}

// A missing or wrongly typed member reads as 0.0, so one bad number does not reject the document.
double number(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

// qUncompress form: big-endian length, then the zlib stream. Inflated in
// pieces, each scanned before the next is made: a stream that would expand
// into more than a study can hold stops there, never at its declared size.
bool uncompress(const QByteArray& data, QByteArray& out)
{
    out.clear();
    if (data.size() < 4)
        return false;
    const quint32 declared = qFromBigEndian<quint32>(data.constData());
    const TJsonLimits limits = studyDocumentLimits();
    if (declared == 0 || declared > limits.maxBytes)
        return false;
    TJsonBounds bounds(limits);
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    // zlib's pointer is not const, but inflate only reads its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + 4));
    stream.avail_in = static_cast<uInt>(data.size() - 4);
    const int chunk = 1 << 20;
    int result = Z_OK;
    while (result == Z_OK) {
        const int have = out.size();
        // At least 1, because a longer output has already ended the loop. With 2500000 declared,
        // the rounds offer 1048576, 1048576 and 402849 bytes.
        const int room = static_cast<int>(std::min<qint64>(chunk, qint64(declared) - have + 1));
        out.resize(have + room); // one byte past the declared size shows a longer stream
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        const int produced = room - static_cast<int>(stream.avail_out);
        // Drops the unfilled tail, so have counts only real bytes in the next round.
        out.resize(have + produced);
        // A call that produced nothing keeps the error and ends the loop, so a truncated stream
        // cannot spin here.
        if (result == Z_BUF_ERROR && produced > 0)
            result = Z_OK; // more output room needed, nothing wrong
        // Also applied to the last piece, where it overrides Z_STREAM_END.
        if (qint64(out.size()) > qint64(declared) || !bounds.feed(out.constData() + have, produced))
            result = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    // The stream must end by itself and fill exactly the declared length; a shorter one is refused
    // as well.
    if (result != Z_STREAM_END || out.size() != static_cast<int>(declared)) {
        out.clear();
        return false;
    }
    return true;
}

// JSON has no NaN or infinity: Qt writes them as null, and number reads that back as 0.0.
QJsonArray numbers(const std::vector<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

QString siblingPath(const QString& documentPath, const char* extension)
{
    QFileInfo info(documentPath);
    // Only the last suffix is replaced: /data/a.b.doc with vxecg gives /data/a.b.vxecg. Passing
    // all three to one arg call keeps a %1 in the folder name from being filled in.
    return QString("%1/%2.%3").arg(info.path(), info.completeBaseName(), extension);
}

// The registry leads, not the document: unknown names in the document are ignored, and results it
// lacks keep their starting values. The stored type text is not consulted. Trends are appended to
// without clearing, so set has to be a new one.
void readResults(const QJsonObject& results, TResultSet& set)
{
    for (const char* name = set.firstName(); name; name = set.nextName()) {
        if (!results.contains(name))
            continue;
        QJsonObject member = results.value(name).toObject();
        TResult* result = set.find(name);
        switch (result->m_type) {
        case TResult::Value:
            result->m_value = number(member.value("value"));
            break;
        case TResult::Array: {
            auto* array = static_cast<TResultArray*>(result);
            QJsonArray values = member.value("values").toArray();
            // Takes the document's length, so a former stage count does not survive.
            array->m_values.assign(static_cast<size_t>(values.size()), 0.0);
            for (int i = 0; i < values.size(); ++i)
                array->m_values[static_cast<size_t>(i)] = number(values[i]);
            break;
        }
        case TResult::Trend: {
            auto* trend = static_cast<TResultTrend*>(result);
            QJsonArray times = member.value("timestamps").toArray();
            QJsonArray values = member.value("values").toArray();
            // The timestamps decide the count: with 3 times and 2 values the third point gets 0.0,
            // and values beyond the times are dropped.
            for (int i = 0; i < times.size(); ++i)
                trend->append(number(times[i]), i < values.size() ? number(values[i]) : 0.0);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

qint64 maxStudyDocumentFileBytes()
{
    // zlib may grow incompressible text by a few bytes in a thousand.
    const qint64 text = studyDocumentLimits().maxBytes;
    // The 4 bytes are the length before the zlib stream. A text cap of 1000000 would give 8 + 4 +
    // 1000000 + 1000 + 64 = 1001076.
    return kMagicSize + 4 + text + text / 1000 + 64;
}

bool readStudyDocument(const char* path, QJsonDocument& document)
{
    // Cleared first, so every early return leaves a null document.
    document = QJsonDocument();
    if (!path)
        return false;
    QFile file(QString::fromLocal8Bit(path));
    // Nothing valid is larger than the capped text; refuse before reading it in.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxStudyDocumentFileBytes())
        return false;
    QByteArray magic = file.read(kMagicSize);
    if (magic.size() < kMagicSize)
        return false;
    QByteArray tag(magic.constData()); // up to the first zero byte
    bool compressed = tag == kMagic2;
    if (!compressed && tag != kMagic1)
        return false;
    QByteArray rest = file.readAll();
    if (rest.isEmpty())
        return false;
    QByteArray json;
    if (compressed) {
        if (!uncompress(rest, json))
            return true; // damaged: a null document
    } else {
        json = rest;
        // A structure no study can have is damage: a null document.
        if (!TJsonBounds::check(
                json.constData(), static_cast<size_t>(json.size()), studyDocumentLimits()))
            return true;
    }
    // A syntax error also gives a null document here, and the result is still true.
    document = QJsonDocument::fromJson(json);
    return true;
}

QJsonObject studyHeaderToJson(const TStudy& study)
{
    QJsonObject object;
    object.insert("id", study.m_id);
    for (const char* key : kStudyPropertyKeys)
        object.insert(key, QString::fromUtf8(study.property(key)));
    object.insert("studyDateTime", text(study.studyDateTime()));
    object.insert("recordingDateTime", text(study.recordingDateTime()));
    return object;
}

QJsonObject patientToJson(const TStudy& study)
{
    QJsonObject object;
    for (const char* key : kPatientKeys)
        object.insert(
            key, QString::fromUtf8(study.property(("patient/" + std::string(key)).c_str())));
    QJsonArray factors;
    // The names come sorted, so the array's order does not depend on the order of entry.
    for (const std::string& name : study.riskFactorNames()) {
        std::string comment;
        bool status = study.riskFactor(name, comment);
        QJsonObject factor;
        factor.insert("name", text(name));
        factor.insert("status", status);
        factor.insert("comment", text(comment));
        factors.append(factor);
    }
    object.insert("riskFactors", factors);
    return object;
}

QJsonObject resultToJson(const TResult& result)
{
    QJsonObject object;
    // The casts below rely on m_type agreeing with the object's class, as the constructors set it.
    switch (result.m_type) {
    case TResult::Value:
        object.insert("type", "value");
        object.insert("value", result.m_value);
        break;
    case TResult::Array:
        object.insert("type", "valueArray");
        object.insert("values", numbers(static_cast<const TResultArray&>(result).m_values));
        break;
    case TResult::Trend: {
        const auto& trend = static_cast<const TResultTrend&>(result);
        QJsonArray times;
        QJsonArray values;
        for (int i = 0; i < trend.count(); ++i) {
            times.append(trend.x(i));
            values.append(trend.y(i));
        }
        object.insert("type", "trend");
        object.insert("timestamps", times);
        object.insert("values", values);
        break;
    }
    default:
        break;
    }
    return object;
}

QJsonObject studyToJson(const TStudy& study)
{
    QJsonObject root;
    root.insert("study", studyHeaderToJson(study));
    root.insert("patient", patientToJson(study));
    QJsonArray events;
    for (int i = 0; i < study.m_events->count(); ++i) {
        const TEvent* e = study.m_events->at(i);
        QJsonObject event;
        event.insert("description", text(e->description));
        event.insert("position", e->position);
        event.insert("duration", e->duration);
        event.insert("print", e->print);
        events.append(event);
    }
    root.insert("events", events);
    QJsonObject results;
    // Walking moves the set's cursor although the study is const, so no other walk of this set may
    // be under way.
    TResultSet& set = *study.m_results;
    for (const char* name = set.firstName(); name; name = set.nextName())
        results.insert(name, resultToJson(*set.find(name)));
    root.insert("results", results);
    if (study.m_protocol && study.m_protocol->isStaged())
        root.insert("protocol", protocolToJson(static_cast<const TProtocol&>(*study.m_protocol)));
    if (const TEchoScoring* echo = study.m_echoScoring.get()) {
        QJsonArray segments, rest, peak, post;
        // Scores are held from index 1, JSON arrays from 0: segment 1 lands at position 0 in all
        // four arrays.
        for (int i = 1; i <= TEchoScoring::segmentCount; ++i) {
            segments.append(segmentName(i));
            rest.append(echo->scoreRest[static_cast<size_t>(i)]);
            peak.append(echo->scorePeak[static_cast<size_t>(i)]);
            post.append(echo->scorePost[static_cast<size_t>(i)]);
        }
        QJsonObject scoring;
        scoring.insert("segments", segments);
        scoring.insert("scoreRest", rest);
        scoring.insert("scorePeak", peak);
        scoring.insert("scorePost", post);
        root.insert("echoScoring", scoring);
    }
    return root;
}

void writeStudyDocument(const TStudy& study, const char* path)
{
    if (!path || !*path)
        throw TStudyError("Cannot create study file");
    QByteArray json = QJsonDocument(studyToJson(study)).toJson(QJsonDocument::Compact);
    // qCompress puts the big-endian length in front that uncompress expects; -1 is zlib's default
    // level.
    QByteArray bytes = QByteArray(kMagic2, kMagicSize) + qCompress(json, -1);
    // Checked, synced and renamed over the old document only when whole.
    switch (TFileHandle::replaceContents(path, bytes.constData(), bytes.size())) {
    case TFileHandle::Outcome::Done:
        return;
    case TFileHandle::Outcome::CannotCreate:
        throw TStudyError("Cannot create study file");
    case TFileHandle::Outcome::WriteFailed:
        break;
    }
    // Same wording as TStoreMessages::writeError, which is matched by content for translation.
    throw TStudyError("Write error");
}

std::unique_ptr<TStudy> loadStudyDocument(const char* path)
{
    QJsonDocument document;
    if (!readStudyDocument(path, document) || document.isNull() || document.isEmpty())
        return nullptr;
    QString documentPath = QString::fromLocal8Bit(path);
    QJsonObject root = document.object();
    QJsonObject header = root.value("study").toObject();
    QJsonObject patient = root.value("patient").toObject();
    // A saved document has all its keys in both objects, even for empty values, so an empty one
    // means damage.
    if (root.isEmpty() || header.isEmpty() || patient.isEmpty())
        return nullptr;

    auto study = std::make_unique<TStudy>();
    study->m_id = jsonInteger(header.value("id"));
    study->setStudyDateTime(jsonStringField(header, "studyDateTime").c_str());
    study->setRecordingDateTime(jsonStringField(header, "recordingDateTime").c_str());
    for (const char* key : kStudyPropertyKeys)
        study->setProperty(key, jsonStringField(header, key));
    for (const char* key : kPatientKeys)
        study->setProperty("patient/" + std::string(key), jsonFieldAsString(patient, key));
    const QJsonArray factors = patient.value("riskFactors").toArray();
    for (const QJsonValue& element : factors) {
        QJsonObject factor = element.toObject();
        study->setRiskFactor(jsonStringField(factor, "name"), factor.value("status").toBool(false),
            jsonStringField(factor, "comment").c_str());
    }

    // Owned by the study from here, so a failure below releases both.
    study->m_ecgFile = openEcgFile(siblingPath(documentPath, "vxecg").toLocal8Bit().toStdString());
    // Without its recording a study is not opened, however intact the document is.
    if (!study->m_ecgFile)
        return nullptr;
    // Opened second because it takes a pointer to the open sample file.
    study->m_beatFile = openBeatsFile(
        study->m_ecgFile.get(), siblingPath(documentPath, "vxbeats").toLocal8Bit().toStdString());
    if (!study->m_beatFile)
        return nullptr;

    // Set even when the document has no protocol, so a loaded study's pointer is not null.
    study->m_protocol
        = std::make_unique<TProtocol>(protocolFromJson(root.value("protocol").toObject()));

    const QJsonArray events = root.value("events").toArray();
    for (const QJsonValue& element : events) {
        QJsonObject object = element.toObject();
        TEvent* event = study->m_events->add();
        event->description = jsonStringField(object, "description");
        event->position = number(object.value("position"));
        event->duration = number(object.value("duration"));
        // A missing member means true; one of another type than boolean reads as false.
        event->print = object.contains("print") ? object.value("print").toBool(false) : true;
    }

    readResults(root.value("results").toObject(), *study->m_results);

    QJsonObject echo = root.value("echoScoring").toObject();
    if (!echo.isEmpty()) {
        auto scoring = std::make_unique<TEchoScoring>();
        QJsonArray segments = echo.value("segments").toArray();
        QJsonArray rest = echo.value("scoreRest").toArray();
        QJsonArray peak = echo.value("scorePeak").toArray();
        QJsonArray post = echo.value("scorePost").toArray();
        // Each score is passed with its segment's name, so the order in the document is free. The
        // first argument selects rest, peak or post. A score array shorter than segments yields
        // undefined values from at instead of failing.
        for (int i = 0; i < segments.size(); ++i) {
            std::string id = utf8(segments[i]);
            scoring->setScore(0, id.c_str(), jsonInteger(rest.at(i)));
            scoring->setScore(1, id.c_str(), jsonInteger(peak.at(i)));
            scoring->setScore(2, id.c_str(), jsonInteger(post.at(i)));
        }
        study->m_echoScoring = std::move(scoring);
    }
    return study;
}
