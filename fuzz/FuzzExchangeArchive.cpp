// An exchange archive as it lies in a shared folder: the summary read, the
// listing, and the import into a store.
#include "FuzzStore.h"

#include <exception>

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
        fuzz::store().readExchangeInfo(local.c_str(), info);
    } catch (const std::exception&) {
    }
    (void)fuzz::store().listExchangeFiles(fuzz::local8(fuzz::scratchFile("shared")).c_str());
    fuzz::importStudy(local);
    return 0;
}
