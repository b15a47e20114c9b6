#include "TProcessMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMegabyte = std::size_t(1) << 20;

// The lines of /proc/self/smaps that describe the mapping holding address:
// its range line first, then its fields.
std::vector<std::string> mapping(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            if (inside)
                break;
            inside = at >= from && at < to;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

bool hasHugePageAdvice(const void* address)
{
    for (const std::string& line : mapping(address)) {
        if (line.rfind("VmFlags:", 0) != 0)
            continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (word == "hg")
                return true;
    }
    return false;
}

// The main heap grows by brk: a block inside [heap] came from it, one
// outside was mapped apart.
bool inMainHeap(const void* address)
{
    const std::vector<std::string> lines = mapping(address);
    return !lines.empty() && lines.front().find("[heap]") != std::string::npos;
}

std::size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

std::uintptr_t heapEnd()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// What went wrong in a case's own process, said on its error stream as it
// ends: gtest's checks are not reported from there.
std::string g_failures;

bool check(bool ok, const std::string& what)
{
    if (!ok)
        g_failures += what + "\n";
    return ok;
}

// glibc's own thresholds again: a 1 MB block is mapped apart, and blocks
// freed at the heap's top are handed back at once.
void checkGlibcDefaults()
{
    void* volatile mapped = std::malloc(kMegabyte);
    check(mapped != nullptr && !inMainHeap(mapped), "a 1 MB block came from the heap");
    std::free(mapped);

    const std::uintptr_t before = heapEnd();
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(std::malloc(64 << 10));
    check(heapEnd() >= before + 3 * kMegabyte, "64 blocks of 64 kB did not grow the heap");
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
        std::free(*block);
    check(heapEnd() < before + kMegabyte, "the freed top stayed with the heap");
}

// Each case changes the process's allocator for good: it runs in a process
// of its own, which fails with the case.
template <class Body> void inOwnProcess(Body body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fputs(g_failures.c_str(), stderr);
            std::_Exit(g_failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class TProcessMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string mode;
        std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
        if (mode.find("[madvise]") == std::string::npos)
            GTEST_SKIP() << "huge pages are not given on request here: " << mode;
    }
};

} // namespace

// Built without sanitizers: theirs is another allocator.
TEST_F(TProcessMemoryTest, LargeBlocksMadeAfterwardsLieInMemoryAdvisedForHugePages)
{
    inOwnProcess([] {
        if (!check(TProcessMemory::adviseHugePages() >= (std::size_t(128) << 20), "not advised"))
            return;
        // Blocks the heap's free space could not hold before: one of 8 MB,
        // and one of 1 MB that glibc would otherwise map apart.
        char* large = static_cast<char*>(std::malloc(8 * kMegabyte));
        char* mapped = static_cast<char*>(std::malloc(kMegabyte));
        check(large != nullptr && hasHugePageAdvice(large + 4 * kMegabyte), "8 MB not advised");
        check(mapped != nullptr && hasHugePageAdvice(mapped + kMegabyte / 2), "1 MB not advised");
        check(mapped != nullptr && inMainHeap(mapped), "1 MB mapped apart");
        std::free(mapped);
        std::free(large);
    });
}

TEST_F(TProcessMemoryTest, ARefusedAdviceLeavesGlibcsThresholds)
{
    inOwnProcess([] {
        TProcessMemory::setAdviceFault([] { return true; });
        check(TProcessMemory::adviseHugePages() == 0, "advised though refused");
        checkGlibcDefaults();
    });
}

// What a day of examinations does to the heap: large buffers made and freed.
TEST_F(TProcessMemoryTest, GivingBackHandsTheFreedMemoryBackAndKeepsTheAdvice)
{
    inOwnProcess([] {
        if (!check(TProcessMemory::adviseHugePages() > 0, "not advised"))
            return;
        const std::size_t before = residentBytes();
        // On the stack: nothing made after the blocks outlives them.
        void* blocks[40] = {};
        for (void*& block : blocks) {
            block = std::malloc(8 * kMegabyte);
            if (!check(block != nullptr, "out of memory"))
                return;
            std::memset(block, 1, 8 * kMegabyte);
        }
        for (void* block : blocks)
            std::free(block);
        // Kept by the advice's trim threshold until it is given back.
        check(residentBytes() > before + 250 * kMegabyte, "freed blocks handed back at once");

        TProcessMemory::giveBack();
        const std::size_t after = residentBytes();
        check(after < before + 20 * kMegabyte,
            "resident " + std::to_string((after - before) / kMegabyte) + " MB above the start");
        char* next = static_cast<char*>(std::malloc(8 * kMegabyte));
        check(next != nullptr && hasHugePageAdvice(next + 4 * kMegabyte),
            "a block made afterwards is not advised");
        std::free(next);
    });
}

TEST_F(TProcessMemoryTest, ARefusedAdviceAtGivingBackLeavesGlibcsThresholds)
{
    inOwnProcess([] {
        if (!check(TProcessMemory::adviseHugePages() > 0, "not advised"))
            return;
        TProcessMemory::setAdviceFault([] { return true; });
        TProcessMemory::giveBack();
        checkGlibcDefaults();
    });
}
