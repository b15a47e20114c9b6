/*
 * Defines the store pointer, null until set, and a background save that runs saveStudy at once and
 * hands a std::exception's text to done.
 */
#include "TStudyStorage.h"

#include <exception>

TStudyStorage* studyStorage = nullptr;

void TStudyStorage::saveStudyInBackground(
    TStudy* study, std::function<void(const std::string& error)> done)
{
    std::string error;
    try {
        saveStudy(study);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (done)
        done(error);
}
