/*
 * Loads the catalogues in a fixed order and hands their ownership to the caller.
 */
#include "TCatalogues.h"

#include <QCoreApplication>

std::vector<std::unique_ptr<QTranslator>> TCatalogues::install(const QString& folder)
{
    std::vector<std::unique_ptr<QTranslator>> installed;
    for (const char* name : { "qt_es", "VelmarixStressECG_es", "report_es" }) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QString::fromLatin1(name), folder)) {
            QCoreApplication::installTranslator(translator.get());
            // Qt holds only the raw pointer; moving the unique_ptr leaves the translator's address
            // unchanged.
            installed.push_back(std::move(translator));
        }
    }
    return installed;
}
