#pragma once

// Line rates outside the classic Bnnn constants (570000 for the second ECG
// protocol) go through the kernel's termios2 with BOTHER. That header
// redefines struct termios, so it lives alone in TSerialBaud.cpp.
class TSerialBaud
{
public:
    // Sets input and output rate of an open tty to any value; true on success.
    static bool apply(int fd, int baud);
    // The output rate the tty reports, whatever way it was set; -1 on error.
    static int read(int fd);
};
