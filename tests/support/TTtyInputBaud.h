#pragma once

#include <string>

// The input rate a tty applies (termios2 c_ispeed), read through a descriptor
// of our own; -1 when the tty cannot be opened. Kept apart because the
// termios2 header clashes with <termios.h>.
int ttyInputBaud(const std::string& path);
