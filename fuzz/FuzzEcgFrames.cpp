// The 12-lead unit's 40-byte frames (three marked blocks and a battery
// byte), read from the serial line as the reader thread does.
#include "FuzzFrameLine.h"
#include "TEcgAcqThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* line = new fuzz::FrameLine<TEcgAcqThread>(0x3fff);
    line->readAll(data, size);
    for (const char* electrode : { "LA", "RA", "V6", "XX" })
        (void)line->reader.isElectrodeOff(electrode);
    (void)line->reader.saturationCount(13);
    return 0;
}
