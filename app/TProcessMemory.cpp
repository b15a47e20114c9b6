#include "TProcessMemory.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::function<bool()>& adviceFault()
{
    static std::function<bool()> fault;
    return fault;
}

std::function<void()>& giveBackObserver()
{
    static std::function<void()> observer;
    return observer;
}

#if defined(__GLIBC__)
// More than a minute's live recording grows the heap by (over 64 MB, under
// 256 MB in the monitors' benchmarks); untouched, it is only address space.
constexpr std::size_t kHeapReserve = std::size_t(256) << 20;
// glibc's own values (mallopt(3)).
constexpr int kDefaultThreshold = 128 << 10;
constexpr int kDefaultTopPad = 128 << 10;
// glibc refuses a larger mmap threshold.
constexpr int kLargestFromHeap = 32 << 20;

// The huge-page size while the heap is advised; 0 when it is not.
std::size_t s_advisedPage = 0;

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

// Back to glibc's values, the reserve handed back. Only the values: glibc
// no longer moves its thresholds by itself once they have been set.
void restoreDefaults()
{
    mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
    mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    malloc_trim(0);
    s_advisedPage = 0;
}

// Grows the heap's free top by the reserve and advises it; the bytes
// advised, 0 when nothing could be.
std::size_t adviseReserve(std::size_t page)
{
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
    const bool refused = adviceFault() && adviceFault()();
    if (refused || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0)
        return 0;
    return to - from;
}
#endif

} // namespace

std::size_t TProcessMemory::adviseHugePages()
{
#if defined(__GLIBC__)
    // "always" gives them already, "never" refuses them.
    if (s_advisedPage != 0 || hugePageMode() != "madvise")
        return 0;
    const std::size_t page = std::strtoull(
        readLine("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size").c_str(), nullptr, 10);
    if (page == 0 || (page & (page - 1)) != 0)
        return 0;
    // Another allocator (a sanitizer's) takes no such options.
    if (mallopt(M_MMAP_THRESHOLD, kLargestFromHeap) != 1)
        return 0;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapReserve));
    const std::size_t advised = adviseReserve(page);
    if (advised == 0) {
        restoreDefaults();
        return 0;
    }
    s_advisedPage = page;
    return advised;
#else
    return 0;
#endif
}

void TProcessMemory::giveBack()
{
#if defined(__GLIBC__)
    // The trim threshold keeps what the examination freed; the trim hands
    // back the heap's free top, the reserve with it, and the free pages
    // inside the heap.
    malloc_trim(0);
    if (s_advisedPage != 0 && adviseReserve(s_advisedPage) == 0)
        restoreDefaults();
#endif
    if (giveBackObserver())
        giveBackObserver()();
}

void TProcessMemory::setAdviceFault(std::function<bool()> fault)
{
    adviceFault() = std::move(fault);
}

void TProcessMemory::setGiveBackObserver(std::function<void()> observer)
{
    giveBackObserver() = std::move(observer);
}
