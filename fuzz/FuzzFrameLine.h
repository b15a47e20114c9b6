#pragma once

// A device's reader thread parsing frames off a pseudo-terminal, for the
// frame harnesses: each input is sent down the line and read as the thread
// reads it, frame by frame, until it is used up.
#include "FuzzPty.h"
#include "TByteFifo.h"
#include "TSerialPort.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

template <class Thread> class FrameReader : public Thread
{
public:
    using Thread::Thread;

    bool readOne(TSerialPort& port) { return this->readFrame(port) != Thread::FrameResult::failed; }
};

template <class Thread> struct FrameLine
{
    Pty pty;
    TSerialPort port { pty.slaveName().c_str(), 115200 };
    TByteFifo fifo;
    FrameReader<Thread> reader;

    // `extra` follows the thread's port name and speed.
    template <class... Extra>
    explicit FrameLine(Extra... extra)
        : reader(&fifo, pty.slaveName(), 115200, extra...)
    {
        port.setTimeouts(3, 3, 100); // the first read must still wait a little
    }

    void readAll(const uint8_t* data, size_t size)
    {
        port.startStreaming(); // purges what the last input left
        pty.drain();
        pty.send(data, size);
        char drained[4096];
        // Every call takes at least one byte, so the loop ends with the input.
        for (int frames = 0; frames < int(Pty::MaxBytes); ++frames) {
            if (!reader.readOne(port))
                break;
            while (fifo.read(drained, sizeof drained) > 0) { }
        }
    }
};

} // namespace fuzz
