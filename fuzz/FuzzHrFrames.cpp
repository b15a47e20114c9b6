// The second unit's 34-byte frames at 1000 a second, averaged in pairs,
// read from the serial line as the reader thread does.
#include "FuzzFrameLine.h"
#include "THRAcqThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* line = new fuzz::FrameLine<THRAcqThread>();
    line->readAll(data, size);
    for (const char* electrode : { "LA", "RA", "V6", "XX" })
        (void)line->reader.isElectrodeOff(electrode);
    return 0;
}
