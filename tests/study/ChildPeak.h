#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs work in a forked child and reports how much memory it took on top of
// what it inherited, and how much processor time it used. Peak RSS works
// under AddressSanitizer, whose reserved address space rules out RLIMIT_AS;
// processor time, unlike the time on the clock, does not grow with the
// other work a loaded machine runs.
struct ChildPeak
{
    int exitCode = -1; // what work returned, -1 when the child did not end normally
    long extraKb = 0; // the child's peak resident memory above what it held after the fork
    double seconds = 0.0; // user and system time of the child
};

inline long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline long peakKb()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline ChildPeak runInChild(const std::function<int()>& work)
{
    ChildPeak result;
    int channel[2];
    if (::pipe(channel) != 0)
        return result;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        // The child's high-water mark starts at what it holds after the fork.
        const long before = std::max(residentKb(), peakKb());
        int code = 99;
        try {
            code = work();
        } catch (...) {
        }
        const long extra = peakKb() - before;
        if (::write(channel[1], &extra, sizeof extra) != sizeof extra)
            code = 98;
        ::_exit(code); // no exit handlers: the parent's state stays the parent's
    }
    ::close(channel[1]);
    if (pid < 0) {
        ::close(channel[0]);
        return result;
    }
    long extra = 0;
    const bool got = ::read(channel[0], &extra, sizeof extra) == sizeof extra;
    ::close(channel[0]);
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid || !got)
        return result;
    auto toSeconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    result.seconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.extraKb = extra;
    return result;
}
