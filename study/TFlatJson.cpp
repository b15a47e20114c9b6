/*
 * Walks a flat JSON object once, left to right, copying the wanted string members into the
 * caller's strings. readFlatJsonStrings follows the object's grammar, while TReader holds the
 * position and recognises one token at a time; a refused token ends the read with false. Plain
 * ASCII strings take a fast path that finds them in place, and only strings with escapes or
 * multi-byte characters are decoded piece by piece. Unwanted members are checked as strictly as
 * wanted ones, so true means that the entire text was valid.
 */
#include "TFlatJson.h"

#include <cstdint>
#include <cstring>

namespace {

// A cursor over text it does not own; m_p never passes m_end. The bytes are unsigned so that tests
// such as *m_p < 0x80 work on UTF-8, whose upper bytes a signed char would make negative. After a
// refused token the position may lie inside it, unless a method says otherwise, so the caller must
// give up.
class TReader
{
public:
    TReader(const char* text, size_t size)
        : m_p(reinterpret_cast<const unsigned char*>(text))
        , m_end(m_p + size)
    {
    }

    bool atEnd() const { return m_p == m_end; }
    bool startsString() const { return m_p != m_end && *m_p == '"'; }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool take(char c)
    {
        if (m_p == m_end || *m_p != static_cast<unsigned char>(c))
            return false;
        ++m_p;
        return true;
    }

    // A string token without escapes, as it stands in the text; false (and
    // nothing taken) for any other.
    bool plainString(const char*& begin, size_t& length)
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        // The scan runs on its own pointer and m_p moves only on success, so string() can start
        // again from the same quote.
        const unsigned char* p = m_p + 1;
        while (p != m_end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        if (p == m_end || *p != '"')
            return false;
        // Points into the text itself, quotes left out, and is valid only as long as the text is.
        begin = reinterpret_cast<const char*>(m_p + 1);
        length = static_cast<size_t>(p - m_p - 1);
        m_p = p + 1;
        return true;
    }

    // A string token, unescaped into out as UTF-8.
    bool string(std::string& out)
    {
        const char* plain = nullptr;
        size_t length = 0;
        if (plainString(plain, length)) {
            out.assign(plain, length);
            return true;
        }
        out.clear();
        if (!take('"'))
            return false;
        // Each pass appends a run of plain ASCII, then deals with the byte that stopped it: a
        // quote ends the string, a backslash goes to escape(), a byte from 0x80 up to utf8().
        for (;;) {
            const unsigned char* run = m_p;
            while (m_p != m_end && *m_p >= 0x20 && *m_p < 0x80 && *m_p != '"' && *m_p != '\\')
                ++m_p;
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(m_p - run));
            if (m_p == m_end || *m_p < 0x20)
                return false;
            if (*m_p == '"') {
                ++m_p;
                return true;
            }
            if (*m_p == '\\') {
                if (!escape(out))
                    return false;
            } else if (!utf8(out)) {
                return false;
            }
        }
    }

    // A number, true, false or null: checked, not kept.
    bool scalar()
    {
        for (const char* word : { "true", "false", "null" }) {
            const size_t n = std::strlen(word);
            // The length test comes first so that memcmp stays inside the text.
            if (static_cast<size_t>(m_end - m_p) >= n && std::memcmp(m_p, word, n) == 0) {
                m_p += n;
                return true;
            }
        }
        take('-');
        // A leading 0 stands alone: of 012 only the 0 is taken, and the rest is left for the
        // caller to refuse.
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }

private:
    bool digits()
    {
        const unsigned char* start = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != start;
    }

    bool hex4(uint32_t& value)
    {
        if (m_end - m_p < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const unsigned char c = *m_p;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }

    bool escape(std::string& out)
    {
        ++m_p; // the backslash
        if (m_p == m_end)
            return false;
        const unsigned char c = *m_p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += static_cast<char>(c);
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        uint32_t code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false; // a lone low surrogate
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        encode(code, out);
        return true;
    }

    // Picks the shortest form by range. U+20AC is below 0x10000 and takes three bytes: 0xE2, 0x82,
    // 0xAC.
    static void encode(uint32_t code, std::string& out)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One multi-byte sequence, copied when it is well formed: no overlong
    // form, no surrogate, nothing past U+10FFFF.
    bool utf8(std::string& out)
    {
        const unsigned char lead = *m_p;
        int length = 0;
        uint32_t code = 0;
        // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 and up only codes past the
        // limit; they fail here, as does a stray continuation byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (m_end - m_p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((m_p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (m_p[i] & 0x3F);
        }
        // The lead byte alone does not settle these: 0xE0 0x80 0x80 decodes to 0, which is
        // overlong, and 0xF4 0x90 0x80 0x80 to 0x110000, which is too large.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        out.append(reinterpret_cast<const char*>(m_p), static_cast<size_t>(length));
        m_p += length;
        return true;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
};

} // namespace

bool readFlatJsonStrings(const char* text, size_t size, const char* const* keys, int keyCount,
    std::string* const* values)
{
    constexpr int MaxKeys = 32;
    // The key lengths live in a fixed array, so more than 32 keys are refused, before any value is
    // touched.
    if (keyCount > MaxKeys)
        return false;
    size_t keyLengths[MaxKeys];
    // Emptied up front, so that a member the text never names reads as empty.
    for (int k = 0; k < keyCount; ++k) {
        keyLengths[k] = std::strlen(keys[k]);
        values[k]->clear();
    }
    TReader in(text, size);
    in.skipSpace();
    if (!in.take('{'))
        return false;
    in.skipSpace();
    // key may point into this buffer, so it has to outlive the comparison with the wanted keys.
    std::string escapedKey;
    std::string ignored;
    if (!in.take('}')) {
        // A comma promises another key, so {"a":1,} is refused.
        do {
            in.skipSpace();
            const char* key = nullptr;
            size_t keyLength = 0;
            if (!in.plainString(key, keyLength)) {
                if (!in.string(escapedKey))
                    return false;
                key = escapedKey.data();
                keyLength = escapedKey.size();
            }
            in.skipSpace();
            if (!in.take(':'))
                return false;
            in.skipSpace();
            int wanted = -1;
            for (int k = 0; k < keyCount && wanted < 0; ++k) {
                if (keyLengths[k] == keyLength && std::memcmp(keys[k], key, keyLength) == 0)
                    wanted = k;
            }
            if (in.startsString()) {
                // An unwanted string is still decoded, into ignored, because its escapes and UTF-8
                // must be checked too.
                if (!in.string(wanted >= 0 ? *values[wanted] : ignored))
                    return false;
            } else {
                // Not a string: a scalar, which reads as an empty member.
                if (!in.scalar())
                    return false;
                // Drops what an earlier duplicate stored: {"a":"x","a":1} leaves a empty.
                if (wanted >= 0)
                    values[wanted]->clear();
            }
            in.skipSpace();
        } while (in.take(','));
        // Also catches what scalar() left behind, such as the 12 of 012 or the x of truex.
        if (!in.take('}'))
            return false;
    }
    in.skipSpace();
    return in.atEnd();
}
