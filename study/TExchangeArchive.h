#pragma once

#include "TStudyInfo.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <list>
#include <string>
#include <utility>

class QZipFileExtractor;

// The exchange archives of a store: one zip a study ("vxz", comment
// "VXZIP1") holding "vxstudy", "vxecg", "vxbeats" and the "info" summary.
// Archives come from shared folders, so everything in them is outside input:
// member names are only compared, the summary's base name must be a plain
// file name, and nothing of the store changes unless the whole import
// succeeds. Failures are TStudyError or the zip layer's std::runtime_error.
class TExchangeArchive
{
public:
    // What an archive needs of the store it exports from and imports into.
    // The store implements it and hands it to each archive it makes.
    class Store
    {
    public:
        virtual bool lookupStudy(int id, TStudyInfo& out) = 0; // index fields only
        virtual void writeIndex(const TStudyInfo& info, bool insert) = 0;
        virtual std::list<TStudyInfo> listStudies() = 0;
        virtual bool isStudyOpen(int id) = 0;
        virtual int64_t freeBytes() = 0; // in the data root, -1 when unknown
        // A note of an operation that a crash must not leave half-done, for
        // the store's next start to act on; begin throws TStudyError when it
        // cannot be written, end takes its path ("" does nothing).
        virtual QString beginPending(const QJsonObject& note) = 0;
        virtual void endPending(const QString& notePath) = 0;

    protected:
        ~Store() = default;
    };

    static constexpr qint64 MaxInfoBytes = 1 << 20;
    // The hidden folders an import works in, in the data root: the store's
    // start-up sweep removes those that no note needs.
    static constexpr const char* ImportPrefix = ".vximport-";

    // root: the store's data root, which holds the study files.
    TExchangeArchive(Store& store, QString root); // borrows the store

    // Writes "<folder>/<base>.vxz" under a temporary name and renames it only
    // when complete: an older archive stays until the new one replaces it.
    // An id that is not in the index does nothing.
    void exportStudy(int id, const QString& folder);
    void importStudy(const QString& path);
    // False for anything that is not an exchange archive's summary.
    bool readExchangeInfo(const QString& path, TStudyInfo& out);
    // (path, summary) of every readable "*.vxz" in the folder; others are skipped.
    std::list<std::pair<std::string, TStudyInfo>> listExchangeFiles(const QString& folder);

    // Not empty, ".", "..", and free of "/", "\\", ":" and control characters.
    static bool isPlainFileName(const std::string& name);
    // The longest base name a study's files can take: a file name holds at
    // most 255 bytes, and ".vxbeats" is the longest extension.
    static constexpr int MaxBaseBytes = 255 - 8;

    // Start-up, for the store's notes of interrupted operations: an import
    // whose files were all placed gets its index row, any other is undone;
    // an export loses its partial archive. Throw when that cannot be done now.
    void recoverImport(const QJsonObject& note);
    static void recoverExport(const QJsonObject& note);

private:
    bool readSummary(QZipFileExtractor& archive, TStudyInfo& out);

    Store& m_store;
    QString m_root;
};
