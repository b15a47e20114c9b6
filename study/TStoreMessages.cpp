#include "TStoreMessages.h"

#include <QCoreApplication>

#include <cstring>

namespace {

const char* const kIndexInUse
    = QT_TRANSLATE_NOOP("TStoreMessages", "The study index is in use by another program");

// The texts the store throws in its own words, as TLocalStudyStorage writes them.
const char* const kStoreTexts[] = {
    QT_TRANSLATE_NOOP(
        "TStoreMessages", "The study is on a read-only folder or medium and cannot be opened"),
    QT_TRANSLATE_NOOP("TStoreMessages", "Write error"),
    kIndexInUse,
};

} // namespace

QString TStoreMessages::text(const char* message)
{
    for (const char* text : kStoreTexts) {
        if (std::strcmp(message, text) == 0)
            return QCoreApplication::translate("TStoreMessages", text);
    }
    return QString::fromUtf8(message);
}

bool TStoreMessages::isIndexInUse(const std::exception& error)
{
    return std::strcmp(error.what(), kIndexInUse) == 0;
}
