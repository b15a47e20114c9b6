// The beat file over a sound sample file: every record read, the searches
// by index and the status marks.
#include "FuzzSupport.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TEcgFile.h"

#include <exception>

namespace {

TEcgFile& signal()
{
    static TEcgFile* file = new TEcgFile(
        fuzz::local8(fuzz::scratchFile("sig.vxecg")), 12, 500, TEcgFile::HeaderSize, true);
    return *file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const QString path = fuzz::scratchFile("in.vxbeats");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    try {
        std::unique_ptr<TBeatFile> beats = openBeatsFile(&signal(), fuzz::local8(path));
        if (!beats)
            return 0;
        TBeat beat;
        const int n = beats->count();
        for (int i = 0; i < n && i < 64; ++i)
            beats->get(i, beat);
        beats->getFirst(beat);
        beats->getLast(beat);
        beats->getNext(0, beat);
        beats->getPrevious(n - 1, beat);
        beats->get(n, beat);
        // Searches by time probe records the way the review windows do.
        for (double t : { -1.0, 0.0, 1.0, 1e9 }) {
            beats->findAt(t, beat);
            beats->findFirstAfter(t, beat);
            beats->findLastBefore(t, beat);
        }
        beats->getFirstValid(beat);
        beats->getLastValid(beat);
        if (n > 0) {
            beats->markDeleted(0);
            beats->unmarkDeleted(0);
            if (beats->get(0, beat))
                beats->update(beat);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
