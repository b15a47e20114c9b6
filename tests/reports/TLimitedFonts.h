#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

// A font set like that of a machine whose fontconfig offers little but a TeX
// maths face: one folder holding one TrueType font, "cmvx10", that maps every
// printable Latin-1 character to the same tall bracket and has no space (its
// missing glyph has no width), as cmex10 of the lyx fonts. Whatever family a
// text asks for, fontconfig substitutes this face, and a text that asks for
// none gets it too: its name sorts before every other family, as cmex10's.

namespace limitedfonts {

constexpr const char* SymbolFamily = "cmvx10";
constexpr const char* SymbolPostScriptName = "CMVX10";

class TSfntWriter
{
public:
    void u16(int v)
    {
        const quint16 be = qToBigEndian(static_cast<quint16>(v));
        m_bytes.append(reinterpret_cast<const char*>(&be), 2);
    }
    void u32(quint32 v)
    {
        const quint32 be = qToBigEndian(v);
        m_bytes.append(reinterpret_cast<const char*>(&be), 4);
    }
    void zeros(int n) { m_bytes.append(QByteArray(n, '\0')); }
    void bytes(const QByteArray& b) { m_bytes.append(b); }
    QByteArray& data() { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline quint32 sfntChecksum(const QByteArray& table)
{
    QByteArray padded = table;
    while (padded.size() % 4)
        padded.append('\0');
    quint32 sum = 0;
    for (int i = 0; i < padded.size(); i += 4)
        sum += qFromBigEndian<quint32>(padded.constData() + i);
    return sum;
}

inline QByteArray utf16be(const QString& text)
{
    TSfntWriter w;
    for (QChar c : text)
        w.u16(c.unicode());
    return w.data();
}

// The characters the face claims: printable ASCII but the space, and Latin-1
// from U+00A1; glyph k + 1 for the k-th of them.
inline std::vector<std::pair<int, int>> symbolRanges()
{
    return { { 0x21, 0x7e }, { 0xa1, 0xff } };
}

inline QByteArray symbolFontBytes()
{
    const auto ranges = symbolRanges();
    int mapped = 0;
    for (const auto& r : ranges)
        mapped += r.second - r.first + 1;
    const int glyphs = mapped + 1; // .notdef first

    // glyf: .notdef is empty; every other glyph the same bracket-like bar.
    TSfntWriter bar;
    bar.u16(1); // contours
    bar.u16(50);
    bar.u16(static_cast<quint16>(-250));
    bar.u16(250);
    bar.u16(950);
    bar.u16(3); // last point of the contour
    bar.u16(0); // no instructions
    for (int i = 0; i < 4; ++i)
        bar.data().append(char(0x01)); // on-curve, 16-bit coordinates
    for (int dx : { 50, 200, 0, -200 })
        bar.u16(static_cast<quint16>(dx));
    for (int dy : { -250, 0, 1200, 0 })
        bar.u16(static_cast<quint16>(dy));
    while (bar.data().size() % 4)
        bar.data().append('\0');
    TSfntWriter glyf, loca;
    loca.u32(0);
    loca.u32(0); // .notdef: no outline
    for (int g = 1; g < glyphs; ++g) {
        glyf.bytes(bar.data());
        loca.u32(static_cast<quint32>(glyf.data().size()));
    }

    TSfntWriter head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0); // checksum adjustment, set below
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);
    head.u16(1000); // units per em
    head.zeros(16); // created, modified
    head.u16(50);
    head.u16(static_cast<quint16>(-250));
    head.u16(250);
    head.u16(950);
    head.u16(0); // mac style
    head.u16(8);
    head.u16(2);
    head.u16(1); // long loca
    head.u16(0);

    TSfntWriter hhea;
    hhea.u32(0x00010000);
    hhea.u16(950);
    hhea.u16(static_cast<quint16>(-250));
    hhea.u16(0);
    hhea.u16(300); // widest advance
    hhea.u16(0);
    hhea.u16(50);
    hhea.u16(250);
    hhea.u16(1);
    hhea.u16(0);
    hhea.u16(0);
    hhea.zeros(8);
    hhea.u16(0);
    hhea.u16(glyphs);

    TSfntWriter hmtx;
    hmtx.u16(0); // .notdef: no width, so a missing space takes no room
    hmtx.u16(0);
    for (int g = 1; g < glyphs; ++g) {
        hmtx.u16(300);
        hmtx.u16(50);
    }

    TSfntWriter maxp;
    maxp.u32(0x00010000);
    maxp.u16(glyphs);
    maxp.u16(4);
    maxp.u16(1);
    maxp.zeros(4);
    maxp.u16(2);
    maxp.zeros(16);

    TSfntWriter os2;
    os2.u16(4);
    os2.u16(300); // average width
    os2.u16(400);
    os2.u16(5);
    os2.u16(0); // installable: may be embedded
    for (int i = 0; i < 10; ++i)
        os2.u16(i < 8 ? 300 : 50);
    os2.u16(0);
    os2.zeros(10); // panose
    os2.u32(0x3); // Basic Latin, Latin-1 Supplement
    os2.zeros(12);
    os2.bytes("NONE");
    os2.u16(0x40); // regular
    os2.u16(0x21);
    os2.u16(0xff);
    os2.u16(950);
    os2.u16(static_cast<quint16>(-250));
    os2.u16(0);
    os2.u16(950);
    os2.u16(250);
    os2.u32(0x1); // Latin 1 code page
    os2.u32(0);
    os2.u16(500);
    os2.u16(700);
    os2.u16(0);
    os2.u16(0x20);
    os2.u16(0);

    TSfntWriter cmap;
    cmap.u16(0);
    cmap.u16(1);
    cmap.u16(3); // Windows, Unicode BMP
    cmap.u16(1);
    cmap.u32(12);
    const int segments = static_cast<int>(ranges.size()) + 1;
    TSfntWriter sub;
    sub.u16(4);
    sub.u16(16 + 8 * segments);
    sub.u16(0);
    sub.u16(2 * segments);
    int power = 1, log2 = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log2;
    }
    sub.u16(2 * power);
    sub.u16(log2);
    sub.u16(2 * segments - 2 * power);
    for (const auto& r : ranges)
        sub.u16(r.second);
    sub.u16(0xffff);
    sub.u16(0);
    for (const auto& r : ranges)
        sub.u16(r.first);
    sub.u16(0xffff);
    int next = 1;
    for (const auto& r : ranges) {
        sub.u16(static_cast<quint16>(next - r.first));
        next += r.second - r.first + 1;
    }
    sub.u16(1);
    for (int i = 0; i < segments; ++i)
        sub.u16(0);
    cmap.bytes(sub.data());

    const QString names[]
        = { QString(), SymbolFamily, "Regular", QString(SymbolPostScriptName) + "-Test",
              SymbolFamily, "Version 1.0", SymbolPostScriptName };
    const int ids[] = { 1, 2, 3, 4, 5, 6 };
    TSfntWriter strings;
    TSfntWriter name;
    name.u16(0);
    name.u16(6);
    name.u16(6 + 6 * 12);
    for (int id : ids) {
        const QByteArray s = utf16be(names[id]);
        name.u16(3);
        name.u16(1);
        name.u16(0x409);
        name.u16(id);
        name.u16(s.size());
        name.u16(strings.data().size());
        strings.bytes(s);
    }
    name.bytes(strings.data());

    TSfntWriter post;
    post.u32(0x00030000);
    post.zeros(4);
    post.u16(static_cast<quint16>(-100));
    post.u16(50);
    post.zeros(20);

    struct Table
    {
        const char* tag;
        QByteArray data;
    };
    std::vector<Table> tables = { { "OS/2", os2.data() }, { "cmap", cmap.data() },
        { "glyf", glyf.data() }, { "head", head.data() }, { "hhea", hhea.data() },
        { "hmtx", hmtx.data() }, { "loca", loca.data() }, { "maxp", maxp.data() },
        { "name", name.data() }, { "post", post.data() } };
    const int count = static_cast<int>(tables.size());
    TSfntWriter font;
    font.u32(0x00010000);
    font.u16(count);
    font.u16(128); // search range: 8 tables × 16
    font.u16(3);
    font.u16(count * 16 - 128);
    quint32 offset = 12 + 16 * count;
    int headOffset = 0;
    for (const Table& t : tables) {
        font.bytes(QByteArray(t.tag, 4));
        font.u32(sfntChecksum(t.data));
        font.u32(offset);
        font.u32(static_cast<quint32>(t.data.size()));
        if (QByteArray(t.tag) == "head")
            headOffset = static_cast<int>(offset);
        offset += (t.data.size() + 3) / 4 * 4;
    }
    for (const Table& t : tables) {
        font.bytes(t.data);
        while (font.data().size() % 4)
            font.data().append('\0');
    }
    const quint32 adjustment = 0xB1B0AFBA - sfntChecksum(font.data());
    qToBigEndian(adjustment, font.data().data() + headOffset + 8);
    return font.data();
}

// Writes the face and a fontconfig file naming only its folder (and a cache
// beside it) under folder; returns the file's path for FONTCONFIG_FILE, or an
// empty string when a write fails.
inline QString writeLimitedFontSet(const QString& folder)
{
    QDir().mkpath(folder + "/fonts");
    QDir().mkpath(folder + "/cache");
    QFile face(folder + "/fonts/cmvx10.ttf");
    const QByteArray bytes = symbolFontBytes();
    if (!face.open(QIODevice::WriteOnly) || face.write(bytes) != bytes.size() || !face.flush())
        return QString();
    face.close();
    const QString config = folder + "/fonts.conf";
    QFile conf(config);
    const QByteArray text = "<?xml version=\"1.0\"?>\n"
                            "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                            "<fontconfig>\n  <dir>"
        + QFile::encodeName(folder + "/fonts") + "</dir>\n  <cachedir>"
        + QFile::encodeName(folder + "/cache") + "</cachedir>\n</fontconfig>\n";
    if (!conf.open(QIODevice::WriteOnly) || conf.write(text) != text.size() || !conf.flush())
        return QString();
    return config;
}

} // namespace limitedfonts
