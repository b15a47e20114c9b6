/*
 * Builds the whole zero-filled block in memory first, so one write call covers header and padding.
 */
#include "TFileHeader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

void writeFileHeader(
    TFileHandle& file, int size, const char* bytes, int count, const TFileWrite& write)
{
    std::vector<char> header(static_cast<size_t>(size), 0);
    // A negative count copies nothing; one beyond size is cut.
    int n = std::max(0, std::min(count, size));
    if (bytes && n > 0)
        std::memcpy(header.data(), bytes, static_cast<size_t>(n));
    if (write(0, header.data(), size) != size)
        throw std::runtime_error("Cannot write file");
    file.sync();
}
