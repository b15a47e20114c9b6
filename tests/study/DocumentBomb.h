#pragma once

#include "StudyTestFiles.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <zlib.h>

// A study document file whose JSON text is prefix, count times unit, then
// suffix, compressed as it streams: a few hundred kilobytes on disk for a
// text of a hundred megabytes and more.
inline void writeBomb(const QString& path, const std::string& prefix, const std::string& unit,
    int64_t count, const std::string& suffix)
{
    const int64_t text
        = int64_t(prefix.size()) + count * int64_t(unit.size()) + int64_t(suffix.size());
    ASSERT_LE(text, int64_t(UINT32_MAX));
    QByteArray out("VXSTUDY2");
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(text), length);
    out.append(length, 4);
    z_stream z = {};
    ASSERT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    std::string block;
    const int64_t perBlock = std::max<int64_t>(1, (1 << 20) / int64_t(unit.size()));
    for (int64_t i = 0; i < perBlock; ++i)
        block += unit;
    char buffer[1 << 16];
    auto feed = [&](const std::string& bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, static_cast<int>(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    for (int64_t left = count; left > 0; left -= perBlock)
        feed(left >= perBlock ? block : block.substr(0, size_t(left) * unit.size()), Z_NO_FLUSH);
    feed(suffix, Z_FINISH);
    deflateEnd(&z);
    ASSERT_TRUE(writeFileBytes(path, out));
}
