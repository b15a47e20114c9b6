#pragma once

#include "TFileHandle.h"

#include <cstdint>
#include <functional>

// The fixed-size header that starts the sample and beat files: at most size
// bytes, zero-padded, written at offset 0 through the file's own write path
// (where tests inject short writes), then synced. Throws "Cannot write file".
using TFileWrite = std::function<int64_t(int64_t offset, const void* data, int64_t count)>;
void writeFileHeader(
    TFileHandle& file, int size, const char* bytes, int count, const TFileWrite& write);
