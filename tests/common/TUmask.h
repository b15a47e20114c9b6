#pragma once

#include <sys/stat.h>

// Sets the process's umask for the life of the guard.
struct TUmask
{
    explicit TUmask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~TUmask() { ::umask(m_old); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;
    mode_t m_old;
};
