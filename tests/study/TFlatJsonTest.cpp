/*
 * Compares readFlatJsonStrings, which fetches the strings of given keys from a flat JSON object,
 * with QJsonDocument as the yardstick. A table gives texts and whether the fast reader should
 * accept them. For an accepted text, the values of all three keys must match those that reference
 * gets from the parsed document.
 */
#include "TFlatJson.h"

#include "TJsonFields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <string>

namespace {

const char* const kKeys[] = { "a", "b", "longer key" };

// The values count only when fast is true; after a refusal they are not looked at.
struct Read
{
    bool fast;
    std::string values[3];
};

Read readFast(const std::string& text)
{
    Read read;
    // The targets stand in the order of kKeys, so values[k] belongs to kKeys[k].
    std::string* targets[] = { &read.values[0], &read.values[1], &read.values[2] };
    read.fast = readFlatJsonStrings(text.data(), text.size(), kKeys, 3, targets);
    return read;
}

// What the store read before, through QJsonDocument.
std::string reference(const std::string& text, int k)
{
    // The size is passed along, so a NUL inside the text doesn't cut it short.
    QJsonObject object
        = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<int>(text.size()))).object();
    return jsonStringField(object, kKeys[k]);
}

} // namespace

// Whatever the fast reader accepts, it reads as QJsonDocument does; the rows
// the store writes are all accepted, and what it refuses is left to the
// document reader.
TEST(TFlatJson, ReadsWhatQJsonDocumentReads)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool fast;
    };
    const Case cases[] = {
        { "a written row", R"({"a":"Smith-20261218195000","b":"report","c":"x"})", true },
        { "empty object", "{}", true },
        { "blanks around everything", " \t{ \"a\" : \"1\" ,\n\"b\":\"2\"\r} \n", true },
        { "escapes", R"({"a":"q\"b\\s\/n\nt\tr\rb\bf\f","b":"\u00e9\u20AC"})", true },
        { "a surrogate pair", R"({"a":"\ud83d\ude00"})", true },
        { "UTF-8 as it stands",
            "{\"a\":\"N\xc3\xba\xc3\xb1"
            "ez \xe2\x82\xac \xf0\x9f\x98\x80\"}",
            true },
        { "an escaped NUL", R"({"a":"x\u0000y"})", true },
        { "an escaped key", R"({"\u0061":"q","longer key":"k"})", true },
        { "the last of a doubled key", R"({"a":"1","a":"2"})", true },
        { "a doubled key ending as a number", R"({"a":"1","a":2})", true },
        { "numbers, true, false and null read as empty",
            R"({"a":-0.5e+3,"b":true,"longer key":null,"c":false,"d":0,"e":12E-2})", true },
        { "nested values", R"({"a":"1","b":{"c":"2"}})", false },
        { "an array", R"({"a":["1"]})", false },
        { "a lone high surrogate", R"({"a":"\ud800"})", false },
        { "a lone low surrogate", R"({"a":"\udc00x"})", false },
        { "an invalid byte", "{\"a\":\"\xff\"}", false },
        { "an overlong form", "{\"a\":\"\xc0\x80\"}", false },
        { "an encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", false },
        { "past U+10FFFF", "{\"a\":\"\xf4\x90\x80\x80\"}", false },
        { "a cut sequence", "{\"a\":\"\xe2\x82\"}", false },
        { "a raw tab", "{\"a\":\"\t\"}", false },
        { "a leading zero", R"({"a":01})", false },
        { "a bare minus", R"({"a":-})", false },
        { "a trailing comma", R"({"a":"1",})", false },
        { "text after the object", R"({"a":"1"} x)", false },
        { "a NUL after the object", std::string("{\"a\":\"1\"}\0", 10), false },
        { "not an object", R"("a")", false },
        { "unterminated", R"({"a":"1)", false },
        { "a bad escape", R"({"a":"\x"})", false },
        { "empty text", "", false },
        { "a byte-order mark", "\xef\xbb\xbf{\"a\":\"1\"}", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFast(c.text);
        EXPECT_EQ(read.fast, c.fast);
        if (!read.fast)
            continue;
        // Keys missing from the text are compared as well. For the doubled key that ends as a
        // number, the second member must also clear the "1" already read.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(read.values[k], reference(c.text, k)) << kKeys[k];
    }
}
