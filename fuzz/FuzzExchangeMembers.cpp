// Well-formed exchange archives with fuzzed members: the input holds the
// "vxstudy", "vxecg", "vxbeats" and "info" members as length-prefixed parts
// (see fuzz::Parts); the archive is written by our own zip layer, so every
// input reaches the import's checks of the contents.
#include "FuzzSupport.h"
#include "QZipFileCreator.h"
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
    const QString path = fuzz::scratchFile("members.vxz");
    fuzz::Parts parts(data, size);
    try {
        QZipFileCreator zip(path);
        zip.setComment("VXZIP1");
        for (const char* name : { "vxstudy", "vxecg", "vxbeats", "info" })
            zip.addData(parts.next(), name);
        zip.close();
    } catch (const std::exception&) {
        return 0;
    }
    const std::string local = fuzz::local8(path);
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
