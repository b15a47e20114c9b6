#pragma once

#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

// The program's Spanish catalogues ("qt_es", "VelmarixStressECG_es",
// "report_es"), installed whatever the system language: the report
// templates' own labels are Spanish, and every text the program makes
// follows them. The program and the tools that print its pages share this.
class TCatalogues
{
public:
    // Loads each catalogue from the folder and installs it into the
    // application; a missing one is skipped. Each stays installed until its
    // translator goes.
    static std::vector<std::unique_ptr<QTranslator>> install(const QString& folder);
};
