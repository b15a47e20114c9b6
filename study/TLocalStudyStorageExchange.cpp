#include "TExchangeArchive.h"
#include "TLocalStudyStorage.h"

// The store's exchange-archive operations; paths arrive in the local 8-bit encoding.

void TLocalStudyStorage::exportStudy(int id, const char* folder)
{
    waitForSaves(); // the archive takes the document as last saved
    TExchangeArchive(*this).exportStudy(id, QString::fromLocal8Bit(folder ? folder : ""));
}

void TLocalStudyStorage::importStudy(const char* path)
{
    TExchangeArchive(*this).importStudy(QString::fromLocal8Bit(path ? path : ""));
}

bool TLocalStudyStorage::readExchangeInfo(const char* path, TStudyInfo& out)
{
    return TExchangeArchive(*this).readExchangeInfo(QString::fromLocal8Bit(path ? path : ""), out);
}

std::list<std::pair<std::string, TStudyInfo>> TLocalStudyStorage::listExchangeFiles(
    const char* folder)
{
    return TExchangeArchive(*this).listExchangeFiles(QString::fromLocal8Bit(folder ? folder : ""));
}
