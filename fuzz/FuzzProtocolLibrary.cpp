// The protocol library file, and each protocol written back as it was read.
#include "FuzzSupport.h"
#include "TProtocolLibrary.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const QString path = fuzz::scratchFile("protocols.json");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    try {
        TProtocolLibrary library(path);
        if (library.load()) {
            for (const auto& entry : library.protocols())
                (void)protocolToJson(entry.second);
        }
    } catch (const std::exception&) {
        // "Cannot read protocol table" for an empty file.
    }
    return 0;
}
