#include "TExchangeArchive.h"

#include "QZipFileCreator.h"
#include "QZipFileExtractor.h"
#include "TFileHandle.h"
#include "TJsonBounds.h"
#include "TJsonFields.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

const char* const kComment = "VXZIP1";
const char* const kExtension = "vxz";
const char* const kMembers[] = { "vxstudy", "vxecg", "vxbeats" };
const char* const kInvalid = "File is not a valid Velmarix study Zip archive";

std::string local8(const QString& path)
{
    return path.toLocal8Bit().toStdString();
}

[[noreturn]] void invalid()
{
    throw TStudyError(kInvalid);
}

// rename(2) replaces an existing target in one step (QFile::rename refuses
// to); the folder is synced after it.
bool replaceFile(const QString& from, const QString& to)
{
    return TFileHandle::renameOver(
        QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString());
}

// A hidden name beside the target, never matching "*.vxz": other stations
// listing the folder never see an archive that is still being written.
QString temporaryArchiveName(const QString& folder)
{
    return QString("%1/.vxz-%2.part")
        .arg(folder)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
}

bool isTemporaryArchiveName(const QString& name)
{
    static const QRegularExpression pattern("^\\.vxz-[0-9a-f]{16}\\.part$");
    return pattern.match(name).hasMatch();
}

// A member extracted through the file layer: every write is checked, and the
// close syncs it, since it is renamed into place next.
class ExtractedFile : public QIODevice
{
public:
    explicit ExtractedFile(const QString& path)
        : m_path(QFile::encodeName(path).toStdString())
    {
    }
    ~ExtractedFile() override { close(); }

    bool create()
    {
        return m_file.open(m_path, TFileHandle::Create)
            && QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    void close() override
    {
        if (m_file.isOpen()) {
            m_ok = m_file.sync() && m_ok;
            m_ok = m_file.close() && m_ok;
        }
        QIODevice::close();
    }
    bool isWhole() const { return m_ok && !m_file.isOpen(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 count) override
    {
        int64_t n = m_file.writeAt(m_written, data, count);
        m_written += n;
        if (n != count) {
            m_ok = false;
            return -1;
        }
        return n;
    }

private:
    std::string m_path;
    TFileHandle m_file;
    int64_t m_written = 0;
    bool m_ok = true;
};

} // namespace

TExchangeArchive::TExchangeArchive(Store& store, QString root)
    : m_store(store)
    , m_root(std::move(root))
{
}

bool TExchangeArchive::isPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

void TExchangeArchive::exportStudy(int id, const QString& folder)
{
    TStudyInfo row;
    if (!m_store.lookupStudy(id, row))
        return;
    // The row names the files and the archive; it must not lead elsewhere.
    if (!isPlainFileName(row.baseFilename))
        throw TStudyError("Invalid study file name");
    QString base = QString::fromStdString(row.baseFilename);

    QJsonObject patient;
    patient.insert("firstName", QString::fromStdString(row.firstName));
    patient.insert("lastName", QString::fromStdString(row.lastName));
    QJsonObject info;
    info.insert("baseFilename", base);
    info.insert("patient", patient);
    info.insert("studyDateTime", QString::fromStdString(row.studyDateTime));
    info.insert("studyType", QString::fromStdString(row.studyType));
    QByteArray summary = QJsonDocument(info).toJson(QJsonDocument::Compact);

    QString target = QString("%1/%2.%3").arg(folder, base, kExtension);
    QString temporary = temporaryArchiveName(folder);
    // Noted first, so that the next start removes what a crash leaves in the
    // shared folder. Without room for the note the export still runs: it is
    // how studies leave a full disk.
    QString pending;
    try {
        QJsonObject note;
        note.insert("op", "export");
        note.insert("part", temporary);
        pending = m_store.beginPending(note);
    } catch (const TStudyError&) {
    }
    bool reserved = false;
    try {
        QFile reserve(temporary);
        if (!reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("Cannot create zip archive");
        reserved = true;
        reserve.close();
        {
            QZipFileCreator zip(temporary);
            zip.setComment(kComment);
            for (const char* member : kMembers)
                zip.addFile(QString("%1/%2.%3").arg(m_root, base, member), member);
            zip.addData(summary, "info");
            zip.close();
        }
        if (!replaceFile(temporary, target))
            throw std::runtime_error("Cannot create zip archive");
    } catch (...) {
        if (reserved)
            QFile::remove(temporary);
        m_store.endPending(pending);
        throw;
    }
    m_store.endPending(pending);
}

void TExchangeArchive::recoverExport(const QJsonObject& note)
{
    QString part = note.value("part").toString();
    if (isTemporaryArchiveName(QFileInfo(part).fileName()))
        QFile::remove(part);
}

bool TExchangeArchive::readSummary(QZipFileExtractor& archive, TStudyInfo& out)
{
    if (archive.comment() != kComment)
        return false;
    QBuffer buffer;
    if (!archive.readFile("info", &buffer, MaxInfoBytes))
        return false;
    const QByteArray& text = buffer.data();
    if (!TJsonBounds::check(
            text.constData(), static_cast<size_t>(text.size()), smallObjectLimits()))
        return false;
    QJsonDocument document = QJsonDocument::fromJson(text);
    QJsonObject info = document.object();
    std::string base = jsonStringField(info, "baseFilename");
    QJsonObject patient = info.value("patient").toObject();
    if (document.isEmpty() || base.empty() || patient.isEmpty())
        return false;
    out.id = 0;
    out.baseFilename = base;
    out.studyDateTime = jsonStringField(info, "studyDateTime");
    out.studyType = jsonStringField(info, "studyType");
    out.lastName = jsonStringField(patient, "lastName");
    out.firstName = jsonStringField(patient, "firstName");
    return true;
}

bool TExchangeArchive::readExchangeInfo(const QString& path, TStudyInfo& out)
{
    QZipFileExtractor archive(path);
    return readSummary(archive, out);
}

std::list<std::pair<std::string, TStudyInfo>> TExchangeArchive::listExchangeFiles(
    const QString& folder)
{
    std::list<std::pair<std::string, TStudyInfo>> list;
    const QStringList names = QDir(folder).entryList(
        { QString("*.") + kExtension }, QDir::Files | QDir::Readable, QDir::Unsorted);
    for (const QString& name : names) {
        QString path = folder + "/" + name;
        TStudyInfo info;
        try {
            if (readExchangeInfo(path, info))
                list.emplace_back(local8(path), info);
        } catch (const std::exception&) {
            // A damaged or foreign archive in a shared folder hides only itself.
        }
    }
    return list;
}

// Everything is extracted and checked in a hidden folder of the data root
// (the same volume, so renames are atomic); only then are the new files moved
// in and the index written. A failure at any step puts the old files back,
// and the folder goes with whatever it still holds.
void TExchangeArchive::importStudy(const QString& path)
{
    QTemporaryDir work(m_root + "/" + ImportPrefix + "XXXXXX");
    if (!work.isValid())
        throw TStudyError("Cannot create temporary files in the data folder");

    // One opening for the summary and the members: the archive in a shared
    // folder may be replaced between two.
    TStudyInfo summary;
    {
        QZipFileExtractor archive(path);
        if (!readSummary(archive, summary) || !isPlainFileName(summary.baseFilename))
            invalid();
        // Each study file is the base name and an extension in one file name.
        if (QFile::encodeName(QString::fromStdString(summary.baseFilename)).size() > MaxBaseBytes)
            throw TStudyError("The study's file name is too long");
        // The disk is bounded by what the members declare, checked against the
        // free space before anything is written; the extraction never goes past
        // a member's declared size. Sample files are large, so no fixed cap.
        qint64 needed = 0;
        qint64 declared[3];
        for (int i = 0; i < 3; ++i) {
            declared[i] = archive.uncompressedSize(kMembers[i]);
            if (declared[i] < 0)
                invalid();
            needed = declared[i] > std::numeric_limits<qint64>::max() - needed
                ? std::numeric_limits<qint64>::max()
                : needed + declared[i];
        }
        if (declared[0] > maxStudyDocumentFileBytes())
            invalid();
        const int64_t free = m_store.freeBytes();
        if (free >= 0 && needed > free)
            throw TStudyError("Not enough free space to import the study");
        for (int i = 0; i < 3; ++i) {
            ExtractedFile file(work.filePath(QString("new.") + kMembers[i]));
            if (!file.create())
                throw TStudyError("Cannot create temporary files in the data folder");
            if (!archive.readFile(kMembers[i], &file, declared[i]))
                invalid();
            file.close();
            if (!file.isWhole())
                throw std::runtime_error("Cannot write file from zip archive");
        }
    }

    QString document = work.filePath("new.vxstudy");
    QJsonDocument json;
    if (!readStudyDocument(local8(document).c_str(), json) || json.isEmpty())
        invalid();
    QJsonObject root = json.object();
    QJsonObject header = root.value("study").toObject();
    if (root.isEmpty() || header.isEmpty())
        invalid();
    if (jsonStringField(header, "baseFilename") != summary.baseFilename)
        invalid();
    int id = jsonInteger(header.value("id"));
    // The store must be able to open what it indexes: document, samples, beats.
    try {
        if (!loadStudyDocument(local8(document).c_str()))
            invalid();
    } catch (const TStudyError&) {
        throw;
    } catch (const std::exception&) {
        invalid();
    }

    if (m_store.isStudyOpen(id))
        throw TStudyError("Cannot import a study that is open");
    TStudyInfo existing;
    bool update = m_store.lookupStudy(id, existing);
    if (update && existing.baseFilename != summary.baseFilename)
        throw TStudyError("Another study with the same id already exists");
    for (const TStudyInfo& other : m_store.listStudies()) {
        if (other.id != id && other.baseFilename == summary.baseFilename)
            throw TStudyError("Another study with the same file name already exists");
    }

    QString base = QString::fromStdString(summary.baseFilename);
    struct Placement
    {
        QString target;
        QString incoming;
        QString backup;
        bool backedUp = false;
        bool placed = false;
    };
    std::vector<Placement> placements;
    for (const char* member : kMembers) {
        placements.push_back({ QString("%1/%2.%3").arg(m_root, base, member),
            work.filePath(QString("new.") + member), work.filePath(QString("old.") + member) });
    }
    TStudyInfo row;
    row.id = id;
    row.baseFilename = summary.baseFilename;
    row.studyDateTime = summary.studyDateTime;
    row.studyType = summary.studyType;
    row.lastName = summary.lastName;
    row.firstName = summary.firstName;

    // What the next start needs to finish or undo the placement after a crash.
    QJsonObject note;
    note.insert("op", "import");
    note.insert("work", QFileInfo(work.path()).fileName());
    note.insert("id", id);
    note.insert("base", base);
    QJsonArray existed;
    for (const Placement& p : placements)
        existed.append(QFileInfo::exists(p.target));
    note.insert("existed", existed);
    QJsonObject noteRow;
    noteRow.insert("studyDateTime", QString::fromStdString(row.studyDateTime));
    noteRow.insert("studyType", QString::fromStdString(row.studyType));
    noteRow.insert("lastName", QString::fromStdString(row.lastName));
    noteRow.insert("firstName", QString::fromStdString(row.firstName));
    note.insert("row", noteRow);
    QString pending = m_store.beginPending(note);
    auto rollBack = [&placements]() {
        bool done = true;
        for (Placement& p : placements) {
            if (p.placed && p.backedUp)
                done = replaceFile(p.backup, p.target) && done;
            else if (p.placed)
                done = QFile::remove(p.target) && done;
        }
        return done;
    };
    try {
        // The old files are kept by a second link, and each new file replaces
        // its target in one rename: a study file is never missing, even when
        // the process dies half-way.
        for (Placement& p : placements) {
            if (QFileInfo::exists(p.target)) {
                if (::link(QFile::encodeName(p.target).constData(),
                        QFile::encodeName(p.backup).constData())
                        != 0
                    && !QFile::copy(p.target, p.backup))
                    throw TStudyError("Cannot replace the study files");
                p.backedUp = true;
            }
        }
        for (Placement& p : placements) {
            if (!replaceFile(p.incoming, p.target))
                throw TStudyError("Cannot replace the study files");
            p.placed = true;
        }
        m_store.writeIndex(row, !update);
    } catch (...) {
        if (rollBack()) {
            m_store.endPending(pending);
        } else {
            // The next start finishes putting the old files back.
            work.setAutoRemove(false);
        }
        throw;
    }
    m_store.endPending(pending);
}

// Placed members have lost their "new." file. A member that existed before
// keeps the old file as "old." until it is put back, so a missing "old." of a
// placed member means it was put back already.
void TExchangeArchive::recoverImport(const QJsonObject& note)
{
    QString workName = note.value("work").toString();
    std::string base = note.value("base").toString().toStdString();
    if (!workName.startsWith(ImportPrefix) || !isPlainFileName(workName.toStdString())
        || !isPlainFileName(base))
        return;
    QDir work(m_root + "/" + workName);
    QJsonArray existed = note.value("existed").toArray();
    if (existed.size() != 3)
        return;
    struct Member
    {
        QString target;
        QString incoming;
        QString backup;
        bool existed;
    };
    std::vector<Member> members;
    for (int i = 0; i < 3; ++i) {
        const char* member = kMembers[i];
        members.push_back({ QString("%1/%2.%3").arg(m_root, QString::fromStdString(base), member),
            work.filePath(QString("new.") + member), work.filePath(QString("old.") + member),
            existed.at(i).toBool() });
    }
    bool whole = true;
    for (const Member& m : members) {
        whole = whole && !QFileInfo::exists(m.incoming) && QFileInfo::exists(m.target)
            && (!m.existed || QFileInfo::exists(m.backup));
    }
    if (whole) {
        QJsonObject noteRow = note.value("row").toObject();
        TStudyInfo row;
        row.id = note.value("id").toInt();
        row.baseFilename = base;
        row.studyDateTime = jsonStringField(noteRow, "studyDateTime");
        row.studyType = jsonStringField(noteRow, "studyType");
        row.lastName = jsonStringField(noteRow, "lastName");
        row.firstName = jsonStringField(noteRow, "firstName");
        TStudyInfo existing;
        m_store.writeIndex(row, !m_store.lookupStudy(row.id, existing));
    } else {
        for (const Member& m : members) {
            if (QFileInfo::exists(m.incoming))
                continue; // never placed: the target is as it was
            if (m.existed && QFileInfo::exists(m.backup)) {
                if (!replaceFile(m.backup, m.target))
                    throw TStudyError("Cannot replace the study files");
            } else if (!m.existed) {
                QFile::remove(m.target);
            }
        }
    }
    work.removeRecursively();
}
