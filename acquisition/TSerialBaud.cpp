/*
 * Sets and reads a tty's line rate through the kernel's termios2 calls, so a rate is a plain
 * number instead of one of the fixed constants.
 */
#include "TSerialBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool TSerialBaud::apply(int fd, int baud)
{
    if (baud <= 0)
        return false;
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Both rate fields are emptied first, because OR-ing BOTHER over leftover bits would select a
    // different rate code.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    // Drivers round to what the hardware can do; reject a rate they refused.
    struct termios2 check;
    if (ioctl(fd, TCGETS2, &check) != 0)
        return false;
    return check.c_ospeed != 0;
}

int TSerialBaud::read(int fd)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<int>(tio.c_ospeed);
}
