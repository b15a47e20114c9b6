// An exchange archive as it lies in a shared folder: the summary read, the
// listing, and the import into a store.
#include "FuzzSupport.h"
#include "TLocalStudyStorage.h"

#include <exception>

namespace {

TLocalStudyStorage& store()
{
    static TLocalStudyStorage* s = new TLocalStudyStorage(fuzz::scratchFile("root"));
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    QDir().mkpath(fuzz::scratchFile("shared"));
    const QString path = fuzz::scratchFile("shared/in.vxz");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    const std::string local = fuzz::local8(path);
    try {
        TStudyInfo info;
        store().readExchangeInfo(local.c_str(), info);
    } catch (const std::exception&) {
    }
    (void)store().listExchangeFiles(fuzz::local8(fuzz::scratchFile("shared")).c_str());
    try {
        store().importStudy(local.c_str());
        // An index that grows with every accepted input would slow each
        // later import: start again from an empty store.
        for (const TStudyInfo& row : store().listStudies())
            store().deleteStudy(row.id);
    } catch (const std::exception&) {
    }
    return 0;
}
