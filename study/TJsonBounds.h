#pragma once

#include <cstddef>
#include <cstdint>

// What a JSON text may hold before it is handed to Qt's parser, which keeps
// about 17 bytes per value whatever the text spends on it: a text made of
// short values ("[0,0,0,...]") costs many times its own size. The limits
// follow what the files written here can really contain.
struct TJsonLimits
{
    int64_t maxBytes = 0; // the whole text
    int maxDepth = 0; // open arrays and objects at once
    int64_t maxArrayLength = 0; // elements of any one array
    int64_t maxValues = 0; // values and keys of the whole text
    int64_t maxStringBytes = 0; // any one string or key, as written
};

// A study document: per-beat trends are the longest arrays; the limits hold
// every trend of a recording as long as the sample file can serve.
TJsonLimits studyDocumentLimits();
// The protocol library and a protocol: a few hundred protocols of stages.
TJsonLimits protocolLibraryLimits();
// Small fixed objects: the exchange archive summary.
TJsonLimits smallObjectLimits();

// A streaming structure scan: fed the text in pieces, it fails as soon as a
// limit is passed, so a caller that decompresses can stop early. Syntax is
// left to the parser; strings and escapes are followed only to tell
// structure from content. No allocation, linear in the text.
class TJsonBounds
{
public:
    static constexpr int DepthCapacity = 64;

    explicit TJsonBounds(const TJsonLimits& limits);

    bool feed(const char* data, size_t size); // false once any limit is passed
    bool ok() const { return m_ok; }
    int64_t bytes() const { return m_bytes; }
    int64_t values() const { return m_values; }

    // The whole text at once.
    static bool check(const char* data, size_t size, const TJsonLimits& limits);

private:
    bool startValue();

    TJsonLimits m_limits;
    bool m_ok = true;
    bool m_inString = false;
    bool m_escape = false;
    bool m_inScalar = false;
    bool m_expectKey = false;
    int m_depth = 0;
    bool m_isArray[DepthCapacity] = {};
    int64_t m_elements[DepthCapacity] = {};
    int64_t m_bytes = 0;
    int64_t m_values = 0;
    int64_t m_stringBytes = 0;
};
