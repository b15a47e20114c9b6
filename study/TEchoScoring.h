#pragma once

#include <vector>

// Wall-motion scores of the 16 left-ventricular segments; index 0 is unused.
struct TEchoScoring
{
    static constexpr int segmentCount = 16;

    std::vector<int> scoreRest = std::vector<int>(segmentCount + 1, 0);
    std::vector<int> scorePeak = std::vector<int>(segmentCount + 1, 0);
    std::vector<int> scorePost = std::vector<int>(segmentCount + 1, 0);

    // Stage 0 rest, 1 peak, 2 post. Returns the segment index written, or 0
    // when the identifier or the stage is unknown (nothing is stored then).
    int setScore(int stage, const char* identifier, int score);
    std::vector<int>* scores(int stage);
};

// "BasalAnteroSeptum" ... "ApicalAnterior" for 1 to 16, "" otherwise.
const char* segmentName(int index);
// Exact, case-sensitive match; 0 when none.
int segmentIndex(const char* identifier);
