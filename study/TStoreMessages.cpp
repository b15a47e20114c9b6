/*
 * Translates known store errors by comparing their text with constants that double as translation
 * keys, so a thrown text must match its constant exactly.
 */
#include "TStoreMessages.h"

#include <QCoreApplication>

#include <cstring>

const char* const TStoreMessages::readOnlyStudy = QT_TRANSLATE_NOOP(
    "TStoreMessages", "The study is on a read-only folder or medium and cannot be opened");
const char* const TStoreMessages::writeError = QT_TRANSLATE_NOOP("TStoreMessages", "Write error");
const char* const TStoreMessages::indexInUse
    = QT_TRANSLATE_NOOP("TStoreMessages", "The study index is in use by another program");

QString TStoreMessages::text(const char* message)
{
    // Content is compared because a caught text need not share the constant's address; message
    // must not be null.
    for (const char* text : { readOnlyStudy, writeError, indexInUse }) {
        if (std::strcmp(message, text) == 0)
            return QCoreApplication::translate("TStoreMessages", text);
    }
    return QString::fromUtf8(message);
}

bool TStoreMessages::isIndexInUse(const std::exception& error)
{
    return std::strcmp(error.what(), indexInUse) == 0;
}
