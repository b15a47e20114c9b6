#pragma once

// The store the import harnesses feed: one for the run, in the scratch folder.
#include "FuzzSupport.h"
#include "TLocalStudyStorage.h"

#include <exception>
#include <string>

namespace fuzz {

inline TLocalStudyStorage& store()
{
    static TLocalStudyStorage* s = new TLocalStudyStorage(scratchFile("root"));
    return *s;
}

// Imports an archive; a refusal is the expected end of most inputs.
inline void importStudy(const std::string& path)
{
    try {
        store().importStudy(path.c_str());
        // An index that grows with every accepted input would slow each
        // later import: start again from an empty store.
        for (const TStudyInfo& row : store().listStudies())
            store().deleteStudy(row.id);
    } catch (const std::exception&) {
    }
}

} // namespace fuzz
