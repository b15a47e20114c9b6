#pragma once

#include <QCoreApplication>
#include <QTranslator>

// The language the program shows, for the guard's life: Spanish is the
// program's own catalogue from the build, English is no catalogue at all.
// Needs BUILD_ROOT and the catalogue built (app_translations).
class TProgramLanguage
{
public:
    explicit TProgramLanguage(bool spanish)
    {
        if (!spanish)
            return;
        m_loaded = m_catalogue.load(QStringLiteral(BUILD_ROOT "/app/VelmarixStressECG_es.qm"));
        if (m_loaded)
            QCoreApplication::installTranslator(&m_catalogue);
    }
    ~TProgramLanguage() { QCoreApplication::removeTranslator(&m_catalogue); }
    TProgramLanguage(const TProgramLanguage&) = delete;
    TProgramLanguage& operator=(const TProgramLanguage&) = delete;

    bool loaded() const { return m_loaded; }

private:
    QTranslator m_catalogue;
    bool m_loaded = true;
};
