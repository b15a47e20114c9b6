/*
 * Maps segment numbers to identifiers and back through one table, and files a score in the vector
 * of the chosen stage. setScore resolves both stage and identifier before it writes, so an unknown
 * one changes nothing.
 */
#include "TEchoScoring.h"

#include <cstring>

namespace {

// A name's position is its segment number and its index in the score vectors, so reordering
// entries would move scores to other segments.
const char* const kSegments[TEchoScoring::segmentCount + 1] = {
    "",
    "BasalAnteroSeptum",
    "MidAnteroSeptum",
    "BasalSeptum",
    "MidSeptum",
    "ApicalSeptum",
    "BasalInferior",
    "MidInferior",
    "ApicalInferior",
    "BasalPosterior",
    "MidPosterior",
    "BasalLateral",
    "MidLateral",
    "ApicalLateral",
    "BasalAnterior",
    "MidAnterior",
    "ApicalAnterior",
};

} // namespace

const char* segmentName(int index)
{
    if (index < 1 || index > TEchoScoring::segmentCount)
        return "";
    return kSegments[index];
}

int segmentIndex(const char* identifier)
{
    if (!identifier)
        return 0;
    for (int i = 1; i <= TEchoScoring::segmentCount; ++i) {
        if (std::strcmp(kSegments[i], identifier) == 0)
            return i;
    }
    return 0;
}

std::vector<int>* TEchoScoring::scores(int stage)
{
    switch (stage) {
    case 0:
        return &scoreRest;
    case 1:
        return &scorePeak;
    case 2:
        return &scorePost;
    default:
        return nullptr;
    }
}

int TEchoScoring::setScore(int stage, const char* identifier, int score)
{
    std::vector<int>* target = scores(stage);
    int index = segmentIndex(identifier);
    // Index is at most 16 here, which fits the 17 elements each vector starts with; the write
    // itself is unchecked.
    if (!target || index == 0)
        return 0;
    (*target)[index] = score;
    return index;
}
