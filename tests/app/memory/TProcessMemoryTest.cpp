#include "TProcessMemory.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The VmFlags of the mapping that holds address, from /proc/self/smaps.
std::string mappingFlags(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return std::string();
}

bool hasFlag(const std::string& flags, const char* flag)
{
    std::istringstream words(flags);
    std::string word;
    while (words >> word)
        if (word == flag)
            return true;
    return false;
}

} // namespace

// Built without sanitizers: theirs is another allocator.
TEST(TProcessMemory, LargeBlocksMadeAfterwardsLieInMemoryAdvisedForHugePages)
{
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[madvise]") == std::string::npos)
        GTEST_SKIP() << "huge pages are not given on request here: " << mode;
    ASSERT_GE(TProcessMemory::adviseHugePages(), std::size_t(128) << 20);

    // Blocks the heap's free space could not hold before: one of 8 MB, and
    // one of 1 MB that glibc would otherwise map apart.
    void* volatile large = std::malloc(std::size_t(8) << 20);
    void* volatile mapped = std::malloc(std::size_t(1) << 20);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(mapped, nullptr);
    for (const auto& [block, bytes] : { std::pair<void*, std::size_t>(large, 8u << 20),
             std::pair<void*, std::size_t>(mapped, 1u << 20) }) {
        const std::string flags = mappingFlags(static_cast<char*>(block) + bytes / 2);
        EXPECT_TRUE(hasFlag(flags, "hg")) << bytes << " bytes: " << flags;
    }
    std::free(mapped);
    std::free(large);
}
