// The sample file: header, frame count, and reads through the block cache,
// the window and the run-of-samples path.
#include "FuzzSupport.h"
#include "TEcgFile.h"

#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const QString path = fuzz::scratchFile("in.vxecg");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    try {
        std::unique_ptr<TEcgFile> file = openEcgFile(fuzz::local8(path));
        if (!file)
            return 0;
        const int n = file->length();
        std::vector<double> out(64);
        for (int c = 0; c < file->channelCount(); ++c) {
            // Probes both sides of each bound. In an empty file n / 2 and n - 1 become 0 and -1,
            // so no index is valid.
            for (int frame : { -1, 0, n / 2, n - 1, n, 4095, 4096 })
                (void)file->getSample(c, frame);
            // A 64-sample run from -10 crosses the start of the file. The next one begins 20
            // before the end and runs 44 past it.
            file->getSamples(c, -10, static_cast<int>(out.size()), out.data());
            file->getSamples(c, n - 20, static_cast<int>(out.size()), out.data());
        }
        (void)file->duration();
    } catch (const std::exception&) {
    }
    return 0;
}
