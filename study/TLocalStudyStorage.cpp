#include "TLocalStudyStorage.h"

#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TExchangeArchive.h"
#include "TFileHandle.h"
#include "TFlatJson.h"
#include "TJsonFields.h"
#include "TStoreMessages.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyError.h"
#include "TStudyFileHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kDocumentExtension = "vxstudy";
const char* const kEcgExtension = "vxecg";
const char* const kBeatsExtension = "vxbeats";
const char* const kCreateTable = "create table Study(id integer primary key, data text)";
const char* const kNoDateTime = "00000000000000";
// Hidden names of the store's own making, which its start-up sweep knows.
const char* const kPendingPrefix = ".vxpending-";
// The report files' temporaries (TReportFile), which a killed program leaves
// in the data root's "reports": swept too, though not the store's own.
const char* const kReportPrefix = ".vxreport-";
// The root, "data" and every file in them hold patient data: their owner's only.
const mode_t kPrivateFolder = 0700;
const int kSqliteFull = 13; // SQLITE_FULL

// The index file itself is damaged; the documents are not, so the index is
// rebuilt from them.
class IndexDamaged : public TStudyError
{
public:
    using TStudyError::TStudyError;
};

bool isDamage(const QSqlError& error)
{
    bool ok = false;
    int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (ok && (code == 11 || code == 26)) // SQLITE_CORRUPT, SQLITE_NOTADB
        return true;
    QString text = error.databaseText();
    return text.contains("malformed") || text.contains("not a database");
}

// Another connection holds the index (another workstation sharing the home
// folder, a backup tool): nothing is wrong with the file itself.
bool isBusy(const QSqlError& error)
{
    bool ok = false;
    int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6); // SQLITE_BUSY, SQLITE_LOCKED
}

// Another program held the index past the busy wait. Every operation says
// so in the store's words: the database's ("database is locked Unable to
// fetch row") would tell the user nothing.
class IndexBusy : public TStudyError
{
public:
    IndexBusy()
        : TStudyError(TStoreMessages::indexInUse)
    {
    }
};

[[noreturn]] void fail(const QSqlError& error)
{
    QString text = error.text().trimmed();
    std::string message = text.isEmpty() ? "Database error" : text.toStdString();
    if (isDamage(error))
        throw IndexDamaged(message);
    if (isBusy(error))
        throw IndexBusy();
    throw TStudyError(message);
}

// A row that a full disk kept out says so in the store's own words, as the
// study files' writes do.
[[noreturn]] void failWrite(const QSqlError& error)
{
    bool ok = false;
    if ((error.nativeErrorCode().toInt(&ok) & 0xff) == kSqliteFull && ok)
        throw TStudyError(TStoreMessages::writeError);
    fail(error);
}

// One level, private; an existing folder is left as it is.
void makePrivateFolder(const QString& path)
{
    ::mkdir(QFile::encodeName(path).constData(), kPrivateFolder);
}

// Group and others lose their access to an existing root; a root that is not
// ours, or on a read-only medium, keeps its mode.
void tightenFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0
        && st.st_uid == ::geteuid())
        ::chmod(name.constData(), st.st_mode & 07700);
}

// SQLite makes its files 0644 and its journals like the database: a private
// empty database first keeps both private. An existing file is left alone.
void createPrivateFile(const QString& path)
{
    int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
        TFileHandle::PrivateFile);
    if (fd >= 0)
        ::close(fd);
}

// The file is there but this account cannot write it, or the medium takes
// no writes: the study cannot be opened for recording and editing.
bool existsReadOnly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), F_OK) != 0 || ::access(name.constData(), W_OK) == 0)
        return false;
    return errno == EACCES || errno == EROFS || errno == EPERM;
}

int64_t statvfsFreeBytes(const QString& root)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(root).constData(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

QByteArray rowJson(const TStudyInfo& info)
{
    QJsonObject row;
    row.insert("baseFilename", QString::fromStdString(info.baseFilename));
    row.insert("status", QString::fromStdString(info.status));
    row.insert("studyType", QString::fromStdString(info.studyType));
    row.insert("studyDateTime", QString::fromStdString(info.studyDateTime));
    row.insert("patientFirstName", QString::fromStdString(info.firstName));
    row.insert("patientLastName", QString::fromStdString(info.lastName));
    if (!info.animalSpecies.empty() || !info.animalBreed.empty()) {
        row.insert("patientAnimalSpecies", QString::fromStdString(info.animalSpecies));
        row.insert("patientAnimalBreed", QString::fromStdString(info.animalBreed));
    }
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

const char* const kRowKeys[] = { "baseFilename", "status", "studyType", "studyDateTime",
    "patientFirstName", "patientLastName", "patientAnimalSpecies", "patientAnimalBreed" };
constexpr int kRowKeyCount = sizeof kRowKeys / sizeof kRowKeys[0];

// Straight from the row's UTF-8 text, as every listing reads every row; a row
// that is not the flat object the store writes goes through QJsonDocument.
void readRow(const QByteArray& data, TStudyInfo& out)
{
    std::string* const fields[kRowKeyCount] = { &out.baseFilename, &out.status, &out.studyType,
        &out.studyDateTime, &out.firstName, &out.lastName, &out.animalSpecies, &out.animalBreed };
    if (readFlatJsonStrings(
            data.constData(), static_cast<size_t>(data.size()), kRowKeys, kRowKeyCount, fields))
        return;
    QJsonObject row = QJsonDocument::fromJson(data).object();
    for (int k = 0; k < kRowKeyCount; ++k)
        *fields[k] = jsonStringField(row, kRowKeys[k]);
}

// Index rows name files in the root only; anything else is not followed.
bool isPlainName(const std::string& base)
{
    return !base.empty() && base != "." && base != ".."
        && base.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Path separators, ":" and control characters would move a file out of the
// root or make it unopenable.
std::string sanitized(const std::string& part)
{
    std::string out = part;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    return out;
}

// Cut at most to bytes, never inside a UTF-8 sequence.
std::string cutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

struct Mapped
{
    const char* key;
    std::string TStudyInfo::*field;
};

const Mapped kStudyFields[] = {
    { "baseFilename", &TStudyInfo::baseFilename },
    { "status", &TStudyInfo::status },
    { "studyType", &TStudyInfo::studyType },
    { "institutionName", &TStudyInfo::institutionName },
    { "technicianName", &TStudyInfo::technicianName },
    { "doctorName", &TStudyInfo::doctorName },
    { "referringDoctorName", &TStudyInfo::referringDoctorName },
    { "treatment", &TStudyInfo::treatment },
    { "indication", &TStudyInfo::indication },
    { "comments", &TStudyInfo::comments },
    { "conclusion", &TStudyInfo::conclusion },
    { "protocolName", &TStudyInfo::protocolName },
    { "patient/age", &TStudyInfo::age },
    { "patient/weight", &TStudyInfo::weight },
    { "patient/height", &TStudyInfo::height },
    { "patient/trainingZoneMax", &TStudyInfo::trainingZoneMax },
    { "patient/trainingZoneSubMax", &TStudyInfo::trainingZoneSubMax },
    { "patient/firstName", &TStudyInfo::firstName },
    { "patient/lastName", &TStudyInfo::lastName },
    { "patient/sex", &TStudyInfo::sex },
    { "patient/birthDate", &TStudyInfo::birthDate },
    { "patient/personIdType", &TStudyInfo::personIdType },
    { "patient/personIdNumber", &TStudyInfo::personIdNumber },
    { "patient/animalSpecies", &TStudyInfo::animalSpecies },
    { "patient/animalBreed", &TStudyInfo::animalBreed },
    { "patient/medicalGroupName", &TStudyInfo::medicalGroupName },
    { "patient/medicalGroupNumber", &TStudyInfo::medicalGroupNumber },
    { "patient/medicalHistoryNumber", &TStudyInfo::medicalHistoryNumber },
    { "patient/address", &TStudyInfo::address },
    { "patient/city", &TStudyInfo::city },
    { "patient/state", &TStudyInfo::state },
    { "patient/country", &TStudyInfo::country },
    { "patient/phoneNumber", &TStudyInfo::phoneNumber },
};

std::string local8(const QString& path)
{
    return path.toLocal8Bit().toStdString();
}

// An exchange archive over the store, for one operation; the archive reaches
// the store only through its own narrow interface.
class StoreArchive final : private TExchangeArchive::Store
{
public:
    explicit StoreArchive(TLocalStudyStorage& store)
        : m_store(store)
        , m_archive(*this, QFile::decodeName(store.dataPath().c_str()))
    {
    }

    TExchangeArchive& archive() { return m_archive; }

private:
    bool lookupStudy(int id, TStudyInfo& out) override { return m_store.lookupStudy(id, out); }
    void writeIndex(const TStudyInfo& info, bool insert) override
    {
        m_store.writeIndex(info, insert);
    }
    std::list<TStudyInfo> listStudies() override { return m_store.listStudies(); }
    bool isStudyOpen(int id) override { return m_store.isStudyOpen(id); }
    int64_t freeBytes() override { return m_store.freeBytes(); }
    QString beginPending(const QJsonObject& note) override { return m_store.beginPending(note); }
    void endPending(const QString& notePath) override { m_store.endPending(notePath); }

    TLocalStudyStorage& m_store;
    TExchangeArchive m_archive;
};

} // namespace

// The document a save replaces, kept aside under a second name until the
// index row is written too, so that a failed row puts it back by a rename
// (which a full disk still allows). Where the folder takes no second name,
// its bytes are kept instead. Its temporary name is swept at the next start.
class TLocalStudyStorage::PreviousDocument
{
public:
    explicit PreviousDocument(const std::string& path)
        : m_path(path)
    {
        if (::access(path.c_str(), F_OK) != 0)
            return;
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        for (int attempt = 0; attempt < 16 && m_aside.empty(); ++attempt) {
            std::string aside = folder + "/" + TFileHandle::TemporaryPrefix
                + std::to_string(QRandomGenerator::global()->generate64());
            if (::link(path.c_str(), aside.c_str()) == 0)
                m_aside = aside;
            else if (errno != EEXIST)
                break;
        }
        if (m_aside.empty()) {
            QFile file(QFile::decodeName(path.c_str()));
            if (file.open(QIODevice::ReadOnly))
                m_bytes = file.readAll();
            m_kept = file.error() == QFileDevice::NoError;
        }
    }
    ~PreviousDocument()
    {
        if (!m_aside.empty())
            ::unlink(m_aside.c_str());
    }
    PreviousDocument(const PreviousDocument&) = delete;
    PreviousDocument& operator=(const PreviousDocument&) = delete;

    // After a failed row: the document reads as it did before the save.
    void restore()
    {
        if (!m_aside.empty()) {
            if (TFileHandle::renameOver(m_aside, m_path))
                m_aside.clear();
        } else if (m_kept) {
            TFileHandle::replaceContents(m_path, m_bytes.constData(), m_bytes.size());
        }
    }

private:
    std::string m_path;
    std::string m_aside; // a second name of the previous document
    QByteArray m_bytes; // its contents, where no second name could be made
    bool m_kept = false;
};

namespace {

// Points a study being saved at the files it was opened with (an edited
// record may have changed the property) and flushes the recording into them,
// on the thread that writes them; false when the recording did not reach
// the disk.
bool prepareSave(TStudy* study, const std::string& baseFilename)
{
    study->setProperty("baseFilename", baseFilename);
    bool flushed = true;
    if (study->m_ecgFile)
        flushed = study->m_ecgFile->flush() && flushed;
    if (study->m_beatFile)
        flushed = study->m_beatFile->flush() && flushed;
    return flushed;
}

// The recording's files on descriptors of their own, for the worker to flush
// while the recording goes on; a file that cannot be had so is flushed here.
std::vector<std::unique_ptr<TFileHandle>> recordingHandles(TStudy* study)
{
    std::vector<std::unique_ptr<TFileHandle>> handles;
    auto take = [&](const auto& file) {
        if (!file)
            return;
        auto handle = std::make_unique<TFileHandle>();
        if (file->duplicateHandle(*handle))
            handles.push_back(std::move(handle));
        else
            file->flush();
    };
    take(study->m_ecgFile);
    take(study->m_beatFile);
    return handles;
}

} // namespace

// A save whose document a worker thread writes from a snapshot.
struct TLocalStudyStorage::BackgroundSave
{
    std::unique_ptr<TStudy> snapshot;
    std::vector<std::unique_ptr<TFileHandle>> recording; // flushed before the document
    std::string path;
    std::unique_ptr<PreviousDocument> previous; // set by the worker, restored after the join
    TStudyInfo info; // the index row, written once the document is
    std::function<void(const std::string&)> done;
    std::string error; // the worker's, read after the join
    bool recordingFlushed = true; // the worker's, read after the join
    std::thread worker;
};

TLocalStudyStorage::TLocalStudyStorage(QString root)
    : m_root(std::move(root))
    , m_protocols(m_root + "/data/protocols.json")
    , m_freeSpaceQuery(statvfsFreeBytes)
    , m_saveReceiver(std::make_unique<QObject>())
{
    // An empty root would put the index and the library outside any data folder.
    if (m_root.isEmpty())
        throw TStudyError("Undefined database path");
    // A fresh account may not have the platform's data folder yet either;
    // the root and "data" are private from the start.
    QDir().mkpath(QFileInfo(m_root).absolutePath());
    makePrivateFolder(m_root);
    tightenFolder(m_root);
    makePrivateFolder(m_root + "/data");
    try {
        openDatabase();
        recoverPending();
        sweepTemporaries();
        m_protocols.loadOrSeed();
    } catch (...) {
        closeDatabase();
        throw;
    }
    defaultRiskFactors();
}

TLocalStudyStorage::~TLocalStudyStorage()
{
    // A document being written is finished, never cut off.
    try {
        waitForSaves();
    } catch (...) {
        // The outcome's receiver threw; the document itself is complete.
    }
    m_openStudies.clear();
    closeDatabase();
}

void TLocalStudyStorage::closeDatabase()
{
    if (!m_db.isValid())
        return;
    QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void TLocalStudyStorage::openDatabase()
{
    if (!QSqlDatabase::drivers().contains("QSQLITE"))
        throw TStudyError("SQLite driver not available");
    QString path = QString("%1/data/studies.sqlite").arg(m_root);
    bool existed = QFile::exists(path);

    m_db = QSqlDatabase::addDatabase("QSQLITE");
    m_db.setDatabaseName(path);
    openConnection();
    if (existed && indexIsSound())
        return;
    startIndexAfresh();
}

void TLocalStudyStorage::openConnection()
{
    createPrivateFile(m_db.databaseName());
    if (!m_db.open())
        fail(m_db.lastError());
    // Every commit reaches the disk before it reports success (SQLite's
    // default, stated so that no build option changes it).
    QSqlQuery(m_db).exec("pragma synchronous = full");
    if (m_busyWaitMs >= 0)
        setBusyWait(m_busyWaitMs);
}

void TLocalStudyStorage::setBusyWait(int milliseconds)
{
    m_busyWaitMs = milliseconds;
    if (m_db.isOpen())
        QSqlQuery(m_db).exec(QString("pragma busy_timeout = %1").arg(milliseconds));
}

// Only damage makes the index unsound. A lock held elsewhere, met after the
// connection's busy wait, is reported: a rebuild would unlink the file the
// other program holds, and lose what it commits.
bool TLocalStudyStorage::indexIsSound()
{
    auto unlessDamage = [](const QSqlError& error) {
        if (isBusy(error))
            throw TStudyError(TStoreMessages::indexInUse);
        if (!isDamage(error))
            fail(error);
    };
    // Not QSqlDatabase::tables(): it lists no table for a locked index either.
    QSqlQuery table(m_db);
    if (!table.exec("select name from sqlite_master where type = 'table' and name = 'Study'")
        || (!table.next() && table.lastError().isValid())) {
        unlessDamage(table.lastError());
        return false;
    }
    if (!table.isValid())
        return false;
    // Reads every page once: a damaged data page shows here rather than in
    // every listing after it.
    QSqlQuery check(m_db);
    if (!check.exec("pragma quick_check")) {
        unlessDamage(check.lastError());
        return false;
    }
    return check.next() && check.value(0).toString() == "ok" && !check.next();
}

// A missing, 0-byte, damaged or never committed index indexes nothing the
// documents do not hold, so it is replaced by one rebuilt from them. Its
// journal goes too: replayed onto the new file it would damage it.
void TLocalStudyStorage::startIndexAfresh()
{
    QString path = QString("%1/data/studies.sqlite").arg(m_root);
    m_db.close();
    for (const char* suffix : { "", "-journal", "-wal", "-shm" })
        QFile::remove(path + suffix);
    openConnection();
    try {
        rebuildIndex();
    } catch (...) {
        // The next start must rebuild again, never see an empty index.
        m_db.close();
        QFile::remove(path);
        throw;
    }
}

void TLocalStudyStorage::rebuildIndex()
{
    m_rebuildSkipped.clear();
    // The table is created inside the transaction: a crash before the commit
    // leaves no table, and the next start rebuilds.
    if (!m_db.transaction())
        fail(m_db.lastError());
    try {
        QSqlQuery create(m_db);
        if (!create.exec(kCreateTable))
            fail(create.lastError());
        QSqlQuery insert(m_db);
        if (!insert.prepare("insert into Study(id, data) values (:id, :data)"))
            fail(insert.lastError());

        std::set<int> ids;
        const QStringList entries = QDir(m_root).entryList(
            { QString("*.") + kDocumentExtension }, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& entry : entries) {
            QString path = QString("%1/%2").arg(m_root, entry);
            QJsonDocument document;
            if (!readStudyDocument(local8(path).c_str(), document) || document.isEmpty())
                continue;
            QJsonObject root = document.object();
            QJsonObject header = root.value("study").toObject();
            QJsonObject patient = root.value("patient").toObject();
            if (root.isEmpty() || header.isEmpty() || patient.isEmpty())
                continue;
            TStudyInfo info;
            info.id = jsonInteger(header.value("id"));
            if (!ids.insert(info.id).second) {
                m_rebuildSkipped.push_back(local8(path));
                continue;
            }
            // The row names the files actually found, whatever the document says.
            info.baseFilename = QFileInfo(entry).completeBaseName().toStdString();
            info.status = jsonStringField(header, "status");
            info.studyType = jsonStringField(header, "studyType");
            info.studyDateTime = jsonStringField(header, "studyDateTime");
            info.firstName = jsonStringField(patient, "firstName");
            info.lastName = jsonStringField(patient, "lastName");
            info.animalSpecies = jsonStringField(patient, "animalSpecies");
            info.animalBreed = jsonStringField(patient, "animalBreed");
            insert.bindValue(":id", info.id);
            insert.bindValue(":data", QString::fromUtf8(rowJson(info)));
            if (!insert.exec())
                fail(insert.lastError());
        }
        if (!m_db.commit())
            fail(m_db.lastError());
    } catch (...) {
        m_db.rollback();
        throw;
    }
    m_rebuilt = true;
}

// Each index operation that meets a damaged index rebuilds it from the
// documents and runs once more on the rebuilt one.

void TLocalStudyStorage::writeIndex(const TStudyInfo& info, bool insert)
{
    auto write = [&](bool asInsert) {
        if (m_rowWriteFault) {
            if (int code = m_rowWriteFault(info.id)) {
                failWrite(QSqlError(QString(), QString("injected failure %1").arg(code),
                    QSqlError::StatementError, QString::number(code)));
            }
        }
        QSqlQuery query(m_db);
        query.prepare(asInsert ? "insert into Study(id, data) values (:id, :data)"
                               : "update Study set data = :data where id = :id");
        query.bindValue(":id", info.id);
        query.bindValue(":data", QString::fromUtf8(rowJson(info)));
        if (!query.exec())
            failWrite(query.lastError());
    };
    try {
        write(insert);
    } catch (const IndexDamaged&) {
        startIndexAfresh();
        // The rebuild may have indexed the study already, from its document.
        TStudyInfo existing;
        write(insert && !lookupStudy(info.id, existing));
    }
}

bool TLocalStudyStorage::lookupStudy(int id, TStudyInfo& out)
{
    auto look = [&]() {
        QSqlQuery query(m_db);
        query.prepare("select cast(data as blob) from Study where id = ?");
        query.addBindValue(id);
        if (!query.exec())
            fail(query.lastError());
        if (!query.next())
            return false;
        readRow(query.value(0).toByteArray(), out);
        return true;
    };
    try {
        return look();
    } catch (const IndexDamaged&) {
        startIndexAfresh();
        return look();
    }
}

std::list<TStudyInfo> TLocalStudyStorage::listStudies()
{
    auto list = [&]() {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        // The row's UTF-8 bytes as they are stored, without a trip through UTF-16.
        if (!query.exec("select id, cast(data as blob) from Study"))
            fail(query.lastError());
        std::list<TStudyInfo> rows;
        while (query.next()) {
            TStudyInfo& info = rows.emplace_back();
            info.id = query.value(0).toInt();
            readRow(query.value(1).toByteArray(), info);
        }
        // A damaged page met half-way ends the rows early; only the error tells.
        if (query.lastError().isValid())
            fail(query.lastError());
        return rows;
    };
    try {
        return list();
    } catch (const IndexDamaged&) {
        startIndexAfresh();
        return list();
    }
}

void TLocalStudyStorage::deleteIndexRow(int id)
{
    auto remove = [&]() {
        QSqlQuery query(m_db);
        query.prepare("delete from Study where id = ?");
        query.addBindValue(id);
        if (!query.exec())
            failWrite(query.lastError());
    };
    try {
        remove();
    } catch (const IndexDamaged&) {
        startIndexAfresh();
        remove();
    }
}

int TLocalStudyStorage::newStudyId()
{
    std::uniform_int_distribution<int> draw(1, 999999999);
    for (;;) {
        std::random_device source;
        int id = draw(source);
        TStudyInfo unused;
        if (!lookupStudy(id, unused))
            return id;
    }
}

// Written whole beside its name and renamed onto it, so that a crash leaves
// the whole note or none. Locked before it is named, and until it is removed:
// another instance's start (two workstations on one home folder) must not
// take a note of a live operation for one that a kill cut short.
QString TLocalStudyStorage::beginPending(const QJsonObject& note)
{
    QByteArray bytes = QJsonDocument(note).toJson(QJsonDocument::Compact);
    const std::string data = local8(m_root + "/data");
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString path = QString("%1/data/%2%3")
                           .arg(m_root, kPendingPrefix)
                           .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
        if (QFileInfo::exists(path))
            continue;
        auto file = std::make_unique<TFileHandle>();
        const std::string temporary = data + "/" + TFileHandle::TemporaryPrefix
            + std::to_string(QRandomGenerator::global()->generate64());
        if (!file->open(temporary, TFileHandle::Create)) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // A file system without locks still gets its notes, as before.
        file->tryLock();
        if (file->writeAt(0, bytes.constData(), bytes.size()) != bytes.size() || !file->sync()
            || !TFileHandle::renameOver(temporary, local8(path))) {
            ::unlink(temporary.c_str());
            break;
        }
        m_notes[path] = std::move(file);
        return path;
    }
    throw TStudyError(TStoreMessages::writeError);
}

// The name goes before the lock: no start sees the note unlocked.
void TLocalStudyStorage::endPending(const QString& notePath)
{
    if (notePath.isEmpty())
        return;
    QFile::remove(notePath);
    m_notes.erase(notePath);
}

// The note stays for a start to act on, which it may do at once.
void TLocalStudyStorage::leavePending(const QString& notePath)
{
    m_notes.erase(notePath);
}

namespace {

// A note as the store writes them: a regular file, read without following a
// link and without an open that could wait (a FIFO or a device under a
// note's name would hold the start for good).
class NoteFile
{
public:
    enum class Lock { Taken, Held, Unknown };

    explicit NoteFile(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        struct stat named;
        if (::lstat(m_path.constData(), &named) != 0 || !S_ISREG(named.st_mode))
            return;
        m_fd
            = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // Replaced between the two looks: not the file that was looked at.
        struct stat opened;
        if (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != named.st_ino
            || opened.st_dev != named.st_dev) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NoteFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NoteFile(const NoteFile&) = delete;
    NoteFile& operator=(const NoteFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Held: its writer lives. Unknown: the file system keeps no locks, and
    // the note is taken as the writer's last word, as before locks.
    Lock lock()
    {
        int result;
        do {
            result = ::flock(m_fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0)
            return Lock::Taken;
        return errno == EWOULDBLOCK ? Lock::Held : Lock::Unknown;
    }

    // Its writer ended it between the open and the lock: nothing to do.
    bool isStillNamed() const
    {
        struct stat named, opened;
        return ::fstat(m_fd, &opened) == 0 && opened.st_nlink > 0
            && ::stat(m_path.constData(), &named) == 0 && named.st_ino == opened.st_ino
            && named.st_dev == opened.st_dev;
    }

    QJsonObject read() const
    {
        QByteArray bytes(1 << 20, '\0');
        int64_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pread(m_fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(static_cast<int>(done));
        return QJsonDocument::fromJson(bytes).object();
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

QStringList pendingNotes(const QDir& data)
{
    return data.entryList(
        { QString(kPendingPrefix) + "*" }, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Whatever id the note names: a base comes back (a repeat gives the new
// recording the base of the one it replaces), and a note's id may be gone,
// missing or not a number.
bool TLocalStudyStorage::isBaseListed(const std::string& baseFilename)
{
    for (const TStudyInfo& row : listStudies()) {
        if (row.baseFilename == baseFilename)
            return true;
    }
    return false;
}

// A creation that left a note was never returned to its caller, so nothing
// was recorded into it: unless a row holds its base (then all three files
// exist, the document being written last), its files go. A deletion whose
// base no row holds any more loses its files and report; one whose row is
// still there never removed a file. An import is finished when all its files
// were placed, and undone otherwise. A note that cannot be acted on now
// stays, with the import folder it names, and so does one whose writer lives.
void TLocalStudyStorage::recoverPending()
{
    QDir data(m_root + "/data");
    for (const QString& name : pendingNotes(data)) {
        QString notePath = data.filePath(name);
        NoteFile file(notePath);
        if (!file.isOpen())
            continue;
        if (file.lock() == NoteFile::Lock::Held || !file.isStillNamed())
            continue;
        QJsonObject note = file.read();
        QString op = note.value("op").toString();
        try {
            if (op == "create" || op == "delete") {
                std::string base = note.value("base").toString().toStdString();
                if (isPlainName(base) && !isBaseListed(base)) {
                    removeStudyFiles(base);
                    if (op == "delete")
                        removeReport(base);
                }
            } else if (op == "import") {
                StoreArchive(*this).archive().recoverImport(note);
            } else if (op == "export") {
                TExchangeArchive::recoverExport(note);
            }
            QFile::remove(notePath);
        } catch (const std::exception&) {
        }
    }
}

// Temporaries of the store's own naming that no note needs any more.
void TLocalStudyStorage::sweepTemporaries()
{
    QSet<QString> needed;
    QDir data(m_root + "/data");
    for (const QString& name : pendingNotes(data)) {
        NoteFile file(data.filePath(name));
        if (file.isOpen())
            needed.insert(file.read().value("work").toString());
    }
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QString importPrefix = TExchangeArchive::ImportPrefix;
    QDir root(m_root);
    for (const QFileInfo& entry : root.entryInfoList(
             { importPrefix + "*", QString(TFileHandle::TemporaryPrefix) + "*" }, all)) {
        QString name = entry.fileName();
        if (name.startsWith(importPrefix) && entry.isDir() && !entry.isSymLink()) {
            if (!needed.contains(name))
                QDir(entry.filePath()).removeRecursively();
        } else if (!entry.isDir() || entry.isSymLink()) {
            QFile::remove(entry.filePath());
        }
    }
    const std::pair<QString, QString> folders[] = {
        { m_root + "/data", TFileHandle::TemporaryPrefix },
        { m_root + "/reports", kReportPrefix },
    };
    for (const auto& [folder, prefix] : folders) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList({ prefix + "*" }, all)) {
            if (!entry.isDir() || entry.isSymLink())
                QFile::remove(entry.filePath());
        }
    }
}

void TLocalStudyStorage::defaultRiskFactors()
{
    for (const char* name :
        { "Hipertensión", "Tabaquismo actual", "Ex-tabaquismo", "Sedentarismo", "Obesidad",
            "Diabetes", "Dislipemia", "Stress", "Angor", "Infarto agudo de miocardio", "Gota" })
        m_riskFactors.push_back(name);
}

QString TLocalStudyStorage::studyPath(const std::string& baseFilename, const char* extension) const
{
    return QString("%1/%2.%3").arg(m_root, QString::fromStdString(baseFilename), extension);
}

std::string TLocalStudyStorage::baseFilenameFor(const TStudyInfo& info) const
{
    std::string prefix;
    for (const std::string* part :
        { &info.medicalHistoryNumber, &info.personIdNumber, &info.lastName, &info.firstName }) {
        if (!part->empty())
            prefix += sanitized(*part) + "-";
    }
    std::string date = sanitized(info.studyDateTime);
    auto fit = [&](const std::string& suffix) {
        size_t room = static_cast<size_t>(TExchangeArchive::MaxBaseBytes) - suffix.size();
        std::string d = cutUtf8(date, room);
        std::string name = cutUtf8(prefix, room - d.size()) + d + suffix;
        // A leading dot would hide the files from the index rebuild.
        if (name.empty() || name[0] == '.')
            name = "_" + name.substr(name.empty() ? 0 : 1);
        return name;
    };
    std::string name = fit("");
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const char* extension : { kDocumentExtension, kEcgExtension, kBeatsExtension })
            taken = taken || QFileInfo::exists(studyPath(name, extension));
        if (!taken)
            return name;
        name = fit("-" + std::to_string(n));
    }
}

TLocalStudyStorage::OpenStudy* TLocalStudyStorage::findOpen(const TStudy* study)
{
    for (OpenStudy& open : m_openStudies) {
        if (open.study.get() == study)
            return &open;
    }
    return nullptr;
}

std::unique_ptr<TStudy> TLocalStudyStorage::loadStudyFile(const char* path)
{
    return loadStudyDocument(path);
}

void TLocalStudyStorage::saveStudyFile(TStudy* study, const char* path)
{
    writeStudyDocument(*study, path);
}

TStudy* TLocalStudyStorage::createStudy(TStudyInfo& info)
{
    if (m_root.isEmpty())
        throw TStudyError("Undefined database path");
    std::string base = baseFilenameFor(info);
    info.id = newStudyId();
    info.baseFilename = base;
    QString documentPath = studyPath(base, kDocumentExtension);
    QString ecgPath = studyPath(base, kEcgExtension);
    QString beatsPath = studyPath(base, kBeatsExtension);

    // Until the index row is in, the next start removes what this call made.
    QJsonObject note;
    note.insert("op", "create");
    note.insert("id", info.id);
    note.insert("base", QString::fromStdString(base));
    QString pending = beginPending(note);

    auto study = std::make_unique<TStudy>();
    study->m_id = info.id;
    try {
        study->m_ecgFile = createEcgFile(local8(ecgPath), info);
        study->m_beatFile = std::make_unique<TBeatFile>(
            study->m_ecgFile.get(), local8(beatsPath), TBeatFile::HeaderSize, true);
        setStudyInfo(study.get(), info);
        // No recording yet, whatever the record says.
        if (info.recordingDateTime.empty())
            study->setRecordingDateTime(kNoDateTime);
        QByteArray header = ecgFileHeader(*study);
        study->m_ecgFile->writeHeader(header.constData(), header.size());
        QByteArray magic = beatsFileMagic();
        study->m_beatFile->writeHeader(magic.constData(), magic.size());
        saveStudyFile(study.get(), local8(documentPath).c_str());
        writeIndex(info, true);
    } catch (...) {
        // Nothing of a half-made study stays behind. None of the three
        // existed before: the name was chosen free.
        study.reset();
        for (const QString& path : { ecgPath, beatsPath, documentPath })
            QFile::remove(path);
        endPending(pending);
        throw;
    }
    endPending(pending);
    TStudy* raw = study.get();
    m_openStudies.push_back({ std::move(study), base });
    return raw;
}

TStudy* TLocalStudyStorage::openStudy(int id)
{
    TStudyInfo row;
    if (!lookupStudy(id, row) || !isPlainName(row.baseFilename))
        return nullptr;
    std::unique_ptr<TStudy> study
        = loadStudyFile(local8(studyPath(row.baseFilename, kDocumentExtension)).c_str());
    if (!study) {
        // Recording and editing need the files writable: what is true is
        // that they cannot be written, not that they are missing.
        for (const char* extension : { kEcgExtension, kBeatsExtension }) {
            if (existsReadOnly(studyPath(row.baseFilename, extension)))
                throw TStudyError(TStoreMessages::readOnlyStudy);
        }
        return nullptr;
    }
    // The index decides: the id asked for, and the files it names.
    study->m_id = id;
    study->setProperty("baseFilename", row.baseFilename);
    TStudy* raw = study.get();
    // A second open of the same id is a separate object, registered too; the
    // first one (a review window's) stays registered and keeps saving.
    m_openStudies.push_back({ std::move(study), row.baseFilename });
    return raw;
}

void TLocalStudyStorage::saveStudy(TStudy* study)
{
    waitForSaves(); // one writer at a time, in the order asked
    OpenStudy* open = findOpen(study);
    if (!open)
        return;
    const bool flushed = prepareSave(study, open->baseFilename);
    const std::string path = local8(studyPath(open->baseFilename, kDocumentExtension));
    PreviousDocument previous(path);
    saveStudyFile(study, path.c_str());
    try {
        writeIndex(getStudyInfo(study), false);
    } catch (...) {
        // The list and the study must not disagree: the save did not happen.
        previous.restore();
        throw;
    }
    // The document is saved, but the recording it describes may not be on
    // the disk: the user must hear of it, as from a background save.
    if (!flushed)
        throw TStudyError(TStoreMessages::writeError);
}

void TLocalStudyStorage::saveStudyInBackground(
    TStudy* study, std::function<void(const std::string& error)> done)
{
    waitForSaves();
    OpenStudy* open = findOpen(study);
    if (!open) {
        if (done)
            done(std::string());
        return;
    }
    // The worker touches nothing but its snapshot and its own descriptors of
    // the recording, whose flush (tens of milliseconds) would stall the sweep.
    study->setProperty("baseFilename", open->baseFilename);
    auto save = std::make_unique<BackgroundSave>();
    save->recording = recordingHandles(study);
    save->snapshot = study->snapshot();
    save->path = local8(studyPath(open->baseFilename, kDocumentExtension));
    save->info = getStudyInfo(study);
    save->done = std::move(done);
    BackgroundSave* raw = save.get();
    QObject* receiver = m_saveReceiver.get();
    m_save = std::move(save);
    raw->worker = std::thread([this, raw, receiver] {
        for (const std::unique_ptr<TFileHandle>& file : raw->recording)
            raw->recordingFlushed = file->sync() && raw->recordingFlushed;
        raw->recording.clear();
        try {
            raw->previous = std::make_unique<PreviousDocument>(raw->path);
            saveStudyFile(raw->snapshot.get(), raw->path.c_str());
        } catch (const std::exception& e) {
            raw->error = e.what();
        }
        // Queued to the store's thread; dropped with the receiver if the
        // store goes first (its destructor has joined by then).
        QMetaObject::invokeMethod(
            receiver,
            [this, raw] {
                if (m_save.get() == raw)
                    finishSave();
            },
            Qt::QueuedConnection);
    });
}

void TLocalStudyStorage::waitForSaves()
{
    if (m_save)
        finishSave();
}

void TLocalStudyStorage::finishSave()
{
    std::unique_ptr<BackgroundSave> save = std::move(m_save);
    if (save->worker.joinable())
        save->worker.join();
    std::string error = save->error;
    if (error.empty()) {
        try {
            writeIndex(save->info, false);
        } catch (const std::exception& e) {
            error = e.what();
            if (save->previous)
                save->previous->restore();
        }
    }
    // The document is saved, but the recording it describes may not be on
    // the disk: the user must hear of it.
    if (error.empty() && !save->recordingFlushed)
        error = TStoreMessages::writeError;
    if (save->done)
        save->done(error);
}

void TLocalStudyStorage::closeStudy(TStudy* study)
{
    waitForSaves(); // its last document is on the disk before it goes
    for (auto it = m_openStudies.begin(); it != m_openStudies.end(); ++it) {
        if (it->study.get() == study) {
            study->m_beatFile.reset();
            study->m_ecgFile.reset();
            m_openStudies.erase(it);
            return;
        }
    }
}

// The row goes first, committed, and only then the files: an index that
// another program holds (its write lock, or a read transaction that keeps the
// commit out) leaves the study whole and listed. Until the files are gone too,
// a note lets the next start finish the deletion.
std::string TLocalStudyStorage::deleteStudy(int id)
{
    if (isStudyOpen(id))
        return {};
    TStudyInfo row;
    if (!lookupStudy(id, row))
        return {};
    if (!isPlainName(row.baseFilename)) {
        deleteIndexRow(id);
        return {};
    }
    QJsonObject note;
    note.insert("op", "delete");
    note.insert("id", id);
    note.insert("base", QString::fromStdString(row.baseFilename));
    const QString pending = beginPending(note);
    try {
        deleteIndexRow(id);
    } catch (...) {
        endPending(pending);
        throw;
    }
    // The commit is the journal's removal, which SQLite does not sync: were
    // the files gone first, a power cut could bring the row back without them.
    // Where "data" cannot be synced the files wait for the next start.
    if (!TFileHandle::syncFolder(local8(m_root + "/data"))) {
        leavePending(pending);
        return {};
    }
    removeStudyFiles(row.baseFilename);
    std::string keptReport = removeReport(row.baseFilename);
    endPending(pending);
    return keptReport;
}

// A file that cannot be removed is passed over.
void TLocalStudyStorage::removeStudyFiles(const std::string& baseFilename)
{
    for (const char* extension : { kDocumentExtension, kEcgExtension, kBeatsExtension })
        QFile::remove(studyPath(baseFilename, extension));
}

// Its name holds the patient's. Copies exported to a share are the clinic's,
// and stay. The path when the report is there and could not be removed.
std::string TLocalStudyStorage::removeReport(const std::string& baseFilename)
{
    const QByteArray report = QFile::encodeName(
        QString("%1/reports/%2.pdf").arg(m_root, QString::fromStdString(baseFilename)));
    if (::unlink(report.constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return report.toStdString();
    return {};
}

bool TLocalStudyStorage::isStudyOpen(int id)
{
    for (const OpenStudy& open : m_openStudies) {
        if (open.study->m_id == id)
            return true;
    }
    return false;
}

TStudyInfo TLocalStudyStorage::getStudyInfo(TStudy* study)
{
    TStudyInfo info;
    info.id = study->m_id;
    info.studyDateTime = study->studyDateTime();
    info.recordingDateTime = study->recordingDateTime();
    for (const Mapped& m : kStudyFields)
        info.*m.field = study->property(m.key);
    for (const std::string& name : study->riskFactorNames()) {
        TRiskFactor factor;
        factor.name = name;
        factor.status = study->riskFactor(name, factor.comment);
        info.riskFactors.push_back(factor);
    }
    return info;
}

void TLocalStudyStorage::setStudyInfo(TStudy* study, TStudyInfo info)
{
    study->setStudyDateTime(info.studyDateTime.c_str());
    study->setRecordingDateTime(info.recordingDateTime.c_str());
    for (const Mapped& m : kStudyFields)
        study->setProperty(m.key, info.*m.field);
    for (const TRiskFactor& factor : info.riskFactors)
        study->setRiskFactor(factor.name, factor.status, factor.comment.c_str());
}

std::list<std::string> TLocalStudyStorage::protocolNames()
{
    return m_protocols.names();
}

bool TLocalStudyStorage::getProtocol(const char* name, TProtocol& out)
{
    return name && m_protocols.get(name, out);
}

void TLocalStudyStorage::saveProtocol(const char* name, const TProtocol& protocol)
{
    m_protocols.put(name ? name : "", protocol);
}

void TLocalStudyStorage::deleteProtocol(const char* name)
{
    m_protocols.remove(name ? name : "");
}

// The archive operations take paths in the local 8-bit encoding.

void TLocalStudyStorage::exportStudy(int id, const char* folder)
{
    waitForSaves(); // the archive takes the document as last saved
    StoreArchive(*this).archive().exportStudy(id, QString::fromLocal8Bit(folder ? folder : ""));
}

void TLocalStudyStorage::importStudy(const char* path)
{
    StoreArchive(*this).archive().importStudy(QString::fromLocal8Bit(path ? path : ""));
}

bool TLocalStudyStorage::readExchangeInfo(const char* path, TStudyInfo& out)
{
    return StoreArchive(*this).archive().readExchangeInfo(
        QString::fromLocal8Bit(path ? path : ""), out);
}

std::list<std::pair<std::string, TStudyInfo>> TLocalStudyStorage::listExchangeFiles(
    const char* folder)
{
    return StoreArchive(*this).archive().listExchangeFiles(
        QString::fromLocal8Bit(folder ? folder : ""));
}

std::string TLocalStudyStorage::dataPath()
{
    // A path like every other the store hands out; decoded with QFile::decodeName.
    return QFile::encodeName(m_root).toStdString();
}

void TLocalStudyStorage::setRowWriteFault(std::function<int(int id)> fault)
{
    m_rowWriteFault = std::move(fault);
}

void TLocalStudyStorage::setFreeSpaceQuery(std::function<int64_t(const QString&)> query)
{
    m_freeSpaceQuery = query ? std::move(query) : statvfsFreeBytes;
}

int64_t TLocalStudyStorage::freeBytes()
{
    return m_freeSpaceQuery(m_root);
}

bool TLocalStudyStorage::hasFreeSpace()
{
    int64_t free = m_freeSpaceQuery(m_root);
    return free < 0 || free >= MinFreeBytes;
}
