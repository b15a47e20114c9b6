#pragma once

#include <cstddef>
#include <functional>

// How the process asks the system for memory. The live monitor's GUI thread
// reaches, every block, into the strips of several full-height pictures and
// hundreds of small buffers; on 4 kB pages that is more address translations
// than the processor keeps, and in a virtual machine each miss walks two page
// tables. glibc only (elsewhere nothing is done).
class TProcessMemory
{
public:
    // Before the application object is made: grows the main heap by a
    // reserve that is backed by 2 MB pages where the kernel gives them only
    // on request, and lets buffers up to glibc's ceiling come from that heap.
    // Returns the bytes so advised; 0 where nothing was done (other kernel
    // setting, another allocator) or the advice failed, glibc's thresholds
    // then set back to its defaults.
    static std::size_t adviseHugePages();

    // An examination has closed: hands what it freed back to the system, and
    // advises a new reserve for the next one. Without the advice it only
    // hands memory back. On the thread that made the advice.
    static void giveBack();

    // Tests only: the kernel's answer to the advice is taken as a refusal
    // while the function returns true; an empty function removes it.
    static void setAdviceFault(std::function<bool()> fault);
    // Tests only: runs at each giveBack(); an empty function removes it.
    static void setGiveBackObserver(std::function<void()> observer);
};
