// The 12-lead unit's 40-byte frames (three marked blocks and a battery
// byte), read from the serial line as the reader thread does.
#include "FuzzPty.h"
#include "TByteFifo.h"
#include "TEcgAcqThread.h"
#include "TSerialPort.h"

namespace {

class Reader : public TEcgAcqThread
{
public:
    using TEcgAcqThread::readFrame;
    using TEcgAcqThread::TEcgAcqThread;
    using TSerialAcqThread::FrameResult;
};

struct Line
{
    fuzz::Pty pty;
    TSerialPort port { pty.slaveName().c_str(), 115200 };
    TByteFifo fifo;
    Reader reader { &fifo, pty.slaveName(), 115200, 0x3fff };
    Line() { port.setTimeouts(3, 3, 100); } // the first read must still wait a little
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Line* line = new Line;
    line->port.startStreaming(); // purges what the last input left
    line->pty.drain();
    line->pty.send(data, size);
    char drained[4096];
    // Every call takes at least one byte, so the loop ends with the input.
    for (int frames = 0; frames < int(fuzz::Pty::MaxBytes); ++frames) {
        if (line->reader.readFrame(line->port) == Reader::FrameResult::failed)
            break;
        while (line->fifo.read(drained, sizeof drained) > 0) { }
    }
    for (const char* electrode : { "LA", "RA", "V6", "XX" })
        (void)line->reader.isElectrodeOff(electrode);
    (void)line->reader.saturationCount(13);
    return 0;
}
