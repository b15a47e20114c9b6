#pragma once

#include "TStudyInfo.h"

#include <exception>
#include <functional>
#include <string>

// What the store tests file: a three-lead stress test of that patient.
inline TStudyInfo person(const std::string& last, const std::string& first = "Ana")
{
    TStudyInfo info;
    info.lastName = last;
    info.firstName = first;
    info.studyDateTime = "20261218195000";
    info.studyType = "Stress test";
    info.samplingRate = 500;
    info.channelCount = 3;
    info.channelNames = "II,V2,V5";
    info.resolution = 16;
    info.gain = 5.0;
    return info;
}

// The text an operation throws, or "no error".
inline std::string message(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}
