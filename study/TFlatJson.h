#pragma once

#include <cstddef>
#include <string>

// Reads the string members of a flat JSON object (every value a string,
// number, true, false or null) straight from its UTF-8 text, as the index
// listing needs it for every row: no document is built. *values[k] gets the
// text of the member keys[k] when it is a string, and is emptied otherwise;
// a key given twice counts as its last value, as QJsonDocument reads it.
// False, with the values unspecified, for anything else (nesting, a byte that
// is not valid UTF-8, a lone surrogate, a raw control character, text after
// the object): the caller reads such a text with QJsonDocument.
bool readFlatJsonStrings(const char* text, size_t size, const char* const* keys, int keyCount,
    std::string* const* values);
