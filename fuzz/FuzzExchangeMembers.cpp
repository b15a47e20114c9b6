// Well-formed exchange archives with fuzzed members: the input holds the
// "vxstudy", "vxecg", "vxbeats" and "info" members as length-prefixed parts
// (see fuzz::Parts); the archive is written by our own zip layer, so every
// input reaches the import's checks of the contents.
#include "FuzzStore.h"
#include "QZipFileCreator.h"

#include <exception>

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
    fuzz::importStudy(local);
    return 0;
}
