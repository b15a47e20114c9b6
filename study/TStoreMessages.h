#pragma once

#include <QString>

#include <exception>
#include <string>

// What the user reads of a store failure: the store's own fixed texts in the
// program's language, any other text (the database's) as it stands. Every
// window that shows a store error goes through here.
class TStoreMessages
{
public:
    static QString text(const char* message);
    static QString text(const std::string& message) { return text(message.c_str()); }
    static QString text(const std::exception& error) { return text(error.what()); }

    // Another program kept the index locked past the store's wait: nothing
    // is wrong with the disk, and trying again later can work.
    static bool isIndexInUse(const std::exception& error);

    // The store's own texts, thrown in English and matched here by content.
    static const char* const readOnlyStudy;
    static const char* const writeError;
    static const char* const indexInUse;
};
