/*
 * Asks the kernel for a tty's input rate through TCGETS2, without making the tty the controlling
 * terminal or waiting on it.
 */
#include "TTtyInputBaud.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int ttyInputBaud(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios2 tio;
    const int baud = ::ioctl(fd, TCGETS2, &tio) == 0 ? static_cast<int>(tio.c_ispeed) : -1;
    ::close(fd);
    return baud;
}
