#pragma once

#include <cstddef>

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
    // setting, another allocator).
    static std::size_t adviseHugePages();
};
