#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <memory>
#include <string>

class TResult;
class TStudy;

// The study document ("vxstudy"): "VXSTUDY2", the big-endian length of the
// JSON text and its zlib stream (qCompress form); "VXSTUDY1" and plain JSON
// is still read. Paths are in the local 8-bit encoding.

// False for a missing, short or foreign file; true with a null document when
// the content cannot be decompressed or parsed, or holds more (in size,
// nesting, array lengths or values) than a study can: such a document is
// refused before the parser sees it, and a compressed one is decompressed
// only as far as the first limit it passes.
bool readStudyDocument(const char* path, QJsonDocument& document);
// The largest document file that can pass those limits.
qint64 maxStudyDocumentFileBytes();

// The study with its sample and beat files open beside the document, or null
// when anything cannot be used (nothing stays open then). Throws only what the
// sample and beat files throw when they exist but cannot be opened.
std::unique_ptr<TStudy> loadStudyDocument(const char* path);

// Replaces the document all at once; throws TStudyError ("Cannot create
// study file", "Write error") and leaves the previous file intact.
void writeStudyDocument(const TStudy& study, const char* path);

QJsonObject studyToJson(const TStudy& study); // the root object
QJsonObject studyHeaderToJson(const TStudy& study);
QJsonObject patientToJson(const TStudy& study);
QJsonObject resultToJson(const TResult& result);

// Keys of the study header and of the patient, in the order they are handled.
extern const char* const kStudyPropertyKeys[12];
extern const char* const kPatientKeys[21];
