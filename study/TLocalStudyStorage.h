#pragma once

#include "TProtocolLibrary.h"
#include "TStudyStorage.h"

#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TFileHandle;

// The store on the local disk: three files a study in the root, the SQLite
// index "data/studies.sqlite" and the protocol library "data/protocols.json".
// The index is the application's default database connection, so only one
// store exists at a time. Every statement binds its values.
class TLocalStudyStorage : public TStudyStorage
{
public:
    static constexpr int64_t MinFreeBytes = 52428800; // 50 MiB

    // Creates the root and "data" if needed, both private (0700; an existing
    // root of ours loses group and other access), opens the index (rebuilt
    // from the documents when missing or damaged), finishes or undoes what a
    // crash interrupted, sweeps the store's temporaries and those of the
    // report files in "reports", and loads or seeds the protocol library.
    // Every file the store makes is 0600. Throws TStudyError, "Undefined
    // database path" for an empty root, "The study index is in use by
    // another program" when another connection keeps it locked past the
    // busy wait (the index is then left as it is).
    explicit TLocalStudyStorage(QString root);
    ~TLocalStudyStorage() override;

    std::unique_ptr<TStudy> loadStudyFile(const char* path) override;
    void saveStudyFile(TStudy* study, const char* path) override;
    std::list<TStudyInfo> listStudies() override;
    TStudy* createStudy(TStudyInfo& info) override;
    TStudy* openStudy(int id) override;
    void saveStudy(TStudy* study) override;
    void saveStudyInBackground(
        TStudy* study, std::function<void(const std::string& error)> done) override;
    void waitForSaves() override;
    void closeStudy(TStudy* study) override;
    std::string deleteStudy(int id) override;
    bool isStudyOpen(int id) override;
    TStudyInfo getStudyInfo(TStudy* study) override;
    void setStudyInfo(TStudy* study, TStudyInfo info) override;
    std::list<std::string> protocolNames() override;
    bool getProtocol(const char* name, TProtocol& out) override;
    void saveProtocol(const char* name, const TProtocol& protocol) override;
    void deleteProtocol(const char* name) override;
    void exportStudy(int id, const char* folder) override;
    void importStudy(const char* path) override;
    bool readExchangeInfo(const char* path, TStudyInfo& out) override;
    std::list<std::pair<std::string, TStudyInfo>> listExchangeFiles(const char* folder) override;
    std::string dataPath() override;
    bool hasFreeSpace() override;

    // Index operations, also used by the exchange archives.
    void writeIndex(const TStudyInfo& info, bool insert);
    bool lookupStudy(int id, TStudyInfo& out); // index fields only; out.id untouched
    void deleteIndexRow(int id);
    int newStudyId();

    // Operations that a crash must not leave half-done note themselves in
    // "data" first ("op" and what undoing or finishing them needs) and drop
    // the note when done; a start acts on the notes it finds whose writer is
    // gone: the store keeps a lock on each of its notes while it lives. begin
    // throws TStudyError ("Write error") when the note cannot be written.
    QString beginPending(const QJsonObject& note);
    void endPending(const QString& notePath);

    // Documents passed over by the last rebuild because their id was taken.
    const std::vector<std::string>& rebuildSkipped() const { return m_rebuildSkipped; }
    bool wasRebuilt() const { return m_rebuilt; }

    // The fault seam of the index: when set, every row write (insert or
    // update) asks it first with the study id; a non-zero SQLite result code
    // fails that write as the database would (13, SQLITE_FULL, for a full disk).
    void setRowWriteFault(std::function<int(int id)> fault);

    // How long a statement waits for another program's lock on the index
    // before it fails: the driver's 5 s until set. The tests under a lock
    // need not wait that long.
    void setBusyWait(int milliseconds);

    // Free bytes for the calling user on the root's volume, -1 when unknown.
    // Replaceable so that the threshold can be tested.
    void setFreeSpaceQuery(std::function<int64_t(const QString& root)> query);
    int64_t freeBytes(); // through that query

    // The base name a study of that record gets: identifiers and date-time,
    // path separators and control characters replaced, within 255 bytes with
    // its extension, and "-2", "-3", ... when files of that name exist.
    std::string baseFilenameFor(const TStudyInfo& info) const;

private:
    void openDatabase();
    void closeDatabase();
    void openConnection();
    bool indexIsSound();
    void startIndexAfresh();
    void recoverDamagedIndex();
    void rebuildIndex();
    void recoverPending();
    void sweepTemporaries();
    bool isBaseListed(const std::string& baseFilename);
    void leavePending(const QString& notePath);
    void removeStudyFiles(const std::string& baseFilename);
    std::string removeReport(const std::string& baseFilename);
    void defaultRiskFactors();
    QString studyPath(const std::string& baseFilename, const char* extension) const;
    struct OpenStudy;
    OpenStudy* findOpen(const TStudy* study);
    class PreviousDocument;
    struct BackgroundSave;
    void finishSave(); // on the store's thread, once the running save's worker has ended

    QString m_root;
    QSqlDatabase m_db;
    struct OpenStudy
    {
        std::unique_ptr<TStudy> study;
        std::string baseFilename; // where its files are, whatever its properties say
    };
    std::vector<OpenStudy> m_openStudies;
    TProtocolLibrary m_protocols;
    std::vector<std::string> m_rebuildSkipped;
    bool m_rebuilt = false;
    std::function<int64_t(const QString&)> m_freeSpaceQuery;
    std::function<int(int)> m_rowWriteFault;
    int m_busyWaitMs = -1; // the driver's own
    std::unique_ptr<BackgroundSave> m_save; // at most one runs
    std::unique_ptr<QObject> m_saveReceiver; // takes the worker's news to the store's thread
    std::map<QString, std::unique_ptr<TFileHandle>> m_notes; // open and locked until ended
};
