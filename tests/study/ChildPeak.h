#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs work in a forked child and reports how much memory it took on top of
// what it inherited, and how long it ran. Peak RSS works under
// AddressSanitizer, whose reserved address space rules out RLIMIT_AS.
struct ChildPeak
{
    int exitCode = -1; // what work returned, -1 when the child did not end normally
    long extraKb = 0; // peak resident memory above the parent's at the fork
    double seconds = 0.0;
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

inline ChildPeak runInChild(const std::function<int()>& work)
{
    ChildPeak result;
    const long before = residentKb();
    const auto start = std::chrono::steady_clock::now();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code); // no exit handlers: the parent's state stays the parent's
    }
    if (pid < 0)
        return result;
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.extraKb = usage.ru_maxrss - before;
    return result;
}
