#pragma once

#include "TProtocol.h"
#include "TStudyInfo.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TStudy;

// The study store as the windows and dialogs see it. It owns every study it
// hands out until that study is closed; callers never delete one. Paths are
// in the local 8-bit encoding, all study text is UTF-8. Failures are thrown
// as TStudyError; an operation that meets another program's lock on the
// index past the busy wait throws "The study index is in use by another
// program" (a background save hands that text to done). GUI thread only.
class TStudyStorage
{
public:
    virtual ~TStudyStorage() = default;

    virtual std::unique_ptr<TStudy> loadStudyFile(const char* path) = 0;
    virtual void saveStudyFile(TStudy* study, const char* path) = 0;
    virtual std::list<TStudyInfo> listStudies() = 0;
    // Fills info.id and info.baseFilename back.
    virtual TStudy* createStudy(TStudyInfo& info) = 0;
    // Null when missing or unreadable. Throws TStudyError ("The study is on a
    // read-only folder or medium and cannot be opened") when its files are
    // there but cannot be written.
    virtual TStudy* openStudy(int id) = 0;
    // The document, then the index row; a failure of either leaves both as
    // they were ("Write error" for a full disk).
    virtual void saveStudy(TStudy* study) = 0;
    // saveStudy with the document written on a worker thread from a snapshot
    // taken now, so that the calling thread pays only for the copy. done gets
    // "" or the error text, on the calling thread: from its event loop or from
    // waitForSaves, whichever comes first. A failed write leaves the previous
    // document and the index row as they were, as saveStudy does. This base
    // saves at once.
    virtual void saveStudyInBackground(
        TStudy* study, std::function<void(const std::string& error)> done);
    // Returns once no save runs, the outcomes delivered.
    virtual void waitForSaves() { }
    virtual void closeStudy(TStudy* study) = 0;
    // Removes the study's index row, then its three files and its report
    // "reports/<base>.pdf" of the data root; nothing while the study is open
    // or when the index lacks the id. A row that cannot go leaves every file
    // in place and throws ("The study index is in use by another program"
    // when another program holds the index). Returns the path of a report
    // that could not be removed, "" otherwise.
    virtual std::string deleteStudy(int id) = 0;
    virtual bool isStudyOpen(int id) = 0;
    virtual TStudyInfo getStudyInfo(TStudy* study) = 0;
    virtual void setStudyInfo(TStudy* study, TStudyInfo info) = 0;
    virtual std::list<std::string> protocolNames() = 0;
    virtual bool getProtocol(const char* name, TProtocol& out) = 0;
    virtual void saveProtocol(const char* name, const TProtocol& protocol) = 0;
    virtual void deleteProtocol(const char* name) = 0;
    virtual void exportStudy(int id, const char* folder) = 0;
    virtual void importStudy(const char* path) = 0;
    virtual bool readExchangeInfo(const char* path, TStudyInfo& out) = 0;
    virtual std::list<std::pair<std::string, TStudyInfo>> listExchangeFiles(const char* folder) = 0;
    virtual std::string dataPath() = 0; // local 8-bit: QFile::decodeName reads it
    virtual bool hasFreeSpace() = 0;

    // The risk factors offered for every new study, in the store's order.
    std::vector<std::string> riskFactors() const { return m_riskFactors; }

protected:
    std::vector<std::string> m_riskFactors;
};

// The one process-wide store, set once by the main window.
extern TStudyStorage* studyStorage;
