#include "TJsonBounds.h"

#include <algorithm>

TJsonLimits studyDocumentLimits()
{
    TJsonLimits limits;
    // A trend holds one point a beat. The sample file serves 4096 blocks of
    // 4096 frames (9 h 19 min at 500 frames per second): about 84,000 beats
    // at 150 bpm, which some 70 arrays (two a trend, per-stage values,
    // events) turn into 6 million values and 80 MB of text. Texts are what
    // people type: names, comments, a conclusion.
    limits.maxBytes = int64_t(128) << 20;
    limits.maxDepth = 16; // real documents nest four deep
    limits.maxArrayLength = int64_t(1) << 20; // 170,000 beats at 300 bpm fit six times
    limits.maxValues = int64_t(16) << 20;
    limits.maxStringBytes = int64_t(1) << 20;
    return limits;
}

TJsonLimits protocolLibraryLimits()
{
    TJsonLimits limits;
    limits.maxBytes = int64_t(16) << 20;
    limits.maxDepth = 8; // array, protocol, stages, stage
    limits.maxArrayLength = 65536;
    limits.maxValues = int64_t(1) << 20;
    limits.maxStringBytes = 65536;
    return limits;
}

TJsonLimits smallObjectLimits()
{
    TJsonLimits limits;
    limits.maxBytes = int64_t(1) << 20;
    limits.maxDepth = 8;
    limits.maxArrayLength = 4096;
    limits.maxValues = 65536;
    limits.maxStringBytes = 65536;
    return limits;
}

TJsonBounds::TJsonBounds(const TJsonLimits& limits)
    : m_limits(limits)
{
    m_limits.maxDepth = std::min(m_limits.maxDepth, int(DepthCapacity));
}

bool TJsonBounds::check(const char* data, size_t size, const TJsonLimits& limits)
{
    TJsonBounds bounds(limits);
    return bounds.feed(data, size);
}

bool TJsonBounds::startValue()
{
    if (++m_values > m_limits.maxValues)
        return false;
    if (m_depth > 0 && m_isArray[m_depth - 1]
        && ++m_elements[m_depth - 1] > m_limits.maxArrayLength)
        return false;
    return true;
}

bool TJsonBounds::feed(const char* data, size_t size)
{
    if (!m_ok)
        return false;
    m_bytes += static_cast<int64_t>(size);
    if (m_bytes > m_limits.maxBytes)
        return m_ok = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"') {
                m_inString = false;
                continue;
            }
            if (++m_stringBytes > m_limits.maxStringBytes)
                return m_ok = false;
            continue;
        }
        if (m_inScalar) {
            const bool scalar = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
                || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
            if (scalar)
                continue;
            m_inScalar = false;
        }
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
            if (c == ',' && m_depth > 0 && !m_isArray[m_depth - 1])
                m_expectKey = true;
            break;
        case ':':
            m_expectKey = false;
            break;
        case '{':
        case '[':
            if (!startValue() || m_depth >= m_limits.maxDepth)
                return m_ok = false;
            m_isArray[m_depth] = c == '[';
            m_elements[m_depth] = 0;
            ++m_depth;
            m_expectKey = c == '{';
            break;
        case '}':
        case ']':
            // Unbalanced text is the parser's to refuse; it cannot grow here.
            if (m_depth > 0)
                --m_depth;
            m_expectKey = false;
            break;
        case '"':
            // Keys cost the parser as much as values.
            if (m_expectKey) {
                if (++m_values > m_limits.maxValues)
                    return m_ok = false;
            } else if (!startValue()) {
                return m_ok = false;
            }
            m_inString = true;
            m_stringBytes = 0;
            break;
        default:
            if (!startValue())
                return m_ok = false;
            m_inScalar = true;
            break;
        }
    }
    return true;
}
