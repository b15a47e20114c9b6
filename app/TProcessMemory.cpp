#include "TProcessMemory.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__)
// More than a minute's live recording grows the heap by (over 64 MB, under
// 256 MB in the monitors' benchmarks); untouched, it is only address space.
constexpr std::size_t kHeapReserve = std::size_t(256) << 20;
constexpr int kDefaultTopPad = 128 << 10;
// glibc refuses a larger mmap threshold.
constexpr int kLargestFromHeap = 32 << 20;

std::string readLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// "always [madvise] never": the bracketed word.
std::string hugePageMode()
{
    const std::string line = readLine("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return std::string();
    return line.substr(open + 1, close - open - 1);
}

std::uintptr_t heapEnd()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}
#endif

} // namespace

std::size_t TProcessMemory::adviseHugePages()
{
#if defined(__GLIBC__)
    // "always" gives them already, "never" refuses them.
    if (hugePageMode() != "madvise")
        return 0;
    const std::size_t page = std::strtoull(
        readLine("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size").c_str(), nullptr, 10);
    if (page == 0 || (page & (page - 1)) != 0)
        return 0;
    // Another allocator (a sanitizer's) takes no such options.
    if (mallopt(M_MMAP_THRESHOLD, kLargestFromHeap) != 1)
        return 0;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapReserve));
    mallopt(M_TOP_PAD, static_cast<int>(kHeapReserve));
    const std::uintptr_t before = heapEnd();
    // Larger than the heap's free top, so the heap grows by it and the
    // reserve; freed, all of it stays as the heap's top.
    void* volatile grow = malloc(mallinfo2().keepcost + page);
    free(grow);
    // Later growth, if any, takes glibc's usual steps; the trim threshold
    // keeps the reserve from being handed back.
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const std::uintptr_t after = heapEnd();
    const std::uintptr_t from = (before + page - 1) & ~(page - 1);
    const std::uintptr_t to = after & ~(page - 1);
    if (to <= from)
        return 0;
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0)
        return 0;
    return to - from;
#else
    return 0;
#endif
}
