/*
 * Builds the JSON header of a study's sample file and creates the sample file of a new study.
 * ecgFileHeader gathers signal, patient and study objects, then serializes and measures them in a
 * loop, calling shortenLongestText after each attempt that is too long. The cuts are made in local
 * JSON objects, so the study keeps its full texts. createEcgFile stands apart from that loop and
 * works from the TStudyInfo record alone.
 */
#include "TStudyFileHeader.h"

#include "TChannel.h"
#include "TEcgFile.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

// Each call that returns true halves one text or drops one risk factor, so the caller's loop must
// end; false means nothing is left to give up. On equal lengths the first text found wins: study,
// then patient, then risk factors.
bool shortenLongestText(QJsonObject& study, QJsonObject& patient)
{
    // Find the longest text among the study and patient members and the
    // risk-factor names and comments, then halve it.
    int bestLength = 0;
    QJsonObject* bestObject = nullptr;
    QString bestKey;
    int bestFactor = -1;
    QJsonArray factors = patient.value("riskFactors").toArray();
    for (QJsonObject* object : { &study, &patient }) {
        for (auto it = object->begin(); it != object->end(); ++it) {
            if (it.value().isString() && it.value().toString().size() > bestLength) {
                bestLength = it.value().toString().size();
                bestObject = object;
                bestKey = it.key();
                bestFactor = -1;
            }
        }
    }
    for (int i = 0; i < factors.size(); ++i) {
        QJsonObject factor = factors[i].toObject();
        for (const char* key : { "name", "comment" }) {
            if (factor.value(key).toString().size() > bestLength) {
                bestLength = factor.value(key).toString().size();
                bestObject = nullptr;
                bestKey = key;
                bestFactor = i;
            }
        }
    }
    // With these texts all empty, the risk-factor entries still take room for their keys, so they
    // go one by one from the end.
    if (bestLength == 0) {
        if (factors.isEmpty())
            return false;
        factors.removeLast();
        patient.insert("riskFactors", factors);
        return true;
    }
    // Lengths are in UTF-16 units: 9 keeps 4, and 1 keeps 0, so a text can reach empty.
    auto cut = [bestLength](const QString& text) {
        int keep = bestLength / 2;
        // Keep surrogate pairs whole.
        if (keep > 0 && text.at(keep - 1).isHighSurrogate())
            --keep;
        return text.left(keep);
    };
    if (bestFactor >= 0) {
        // toObject gives a copy, so the change must go back into the array and the array into
        // patient.
        QJsonObject factor = factors[bestFactor].toObject();
        factor.insert(bestKey, cut(factor.value(bestKey).toString()));
        factors[bestFactor] = factor;
        patient.insert("riskFactors", factors);
    } else {
        bestObject->insert(bestKey, cut(bestObject->value(bestKey).toString()));
    }
    return true;
}

} // namespace

QByteArray ecgFileHeader(const TStudy& study)
{
    QJsonObject ecg;
    if (const TEcgFile* file = study.m_ecgFile.get()) {
        ecg.insert("sampleFormat", "short");
        ecg.insert("samplingRate", file->samplingRate());
        ecg.insert("resolution", file->resolution());
        ecg.insert("gainMin", file->gainMin());
        ecg.insert("gainMax", file->gainMax());
        QJsonArray names;
        for (int i = 0; i < file->channelCount(); ++i)
            names.append(QString::fromUtf8(file->channel(i)->name()));
        ecg.insert("channels", names);
    }
    QJsonObject header = studyHeaderToJson(study);
    QJsonObject patient = patientToJson(study);
    for (;;) {
        QJsonObject root;
        root.insert("ecg", ecg);
        root.insert("patient", patient);
        root.insert("study", header);
        // The limit is in bytes, which escapes and multi-byte UTF-8 make hard to foretell from
        // text lengths, so each round serializes afresh.
        QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
        if (json.size() <= TEcgFile::HeaderJsonRoom)
            return TEcgFile::headerFromJson(json);
        if (!shortenLongestText(header, patient))
            throw std::runtime_error("Cannot create file");
    }
}

std::unique_ptr<TEcgFile> createEcgFile(const std::string& path, const TStudyInfo& info)
{
    if (info.resolution < 1 || info.resolution > 32)
        throw std::runtime_error("Cannot create file");
    auto file = std::make_unique<TEcgFile>(
        path, info.channelCount, info.samplingRate, TEcgFile::HeaderSize, true);
    file->setRange(-info.gain, info.gain);
    file->setResolution(info.resolution);
    std::vector<std::string> names;
    size_t from = 0;
    // "I,,V2" gives "I", "" and "V2"; an empty string gives one empty name. At the last name comma
    // is npos, and substr clamps the huge count to the end.
    for (;;) {
        size_t comma = info.channelNames.find(',', from);
        names.push_back(info.channelNames.substr(from, comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    // Surplus names are ignored, and channels beyond the list are not renamed here.
    for (int i = 0; i < file->channelCount() && i < static_cast<int>(names.size()); ++i)
        file->channel(i)->setName(names[static_cast<size_t>(i)].c_str());
    return file;
}
