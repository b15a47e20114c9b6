#pragma once

#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TStudy.h"
#include "TStudyInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A resting study of any channel count in a store: flat channels, each with
// one 2 mV pulse of 40 ms at the time pulseAt(channel) gives, so a picture
// shows where each channel's time lands. 12 s at 500 samples per second.
inline TStudy* pulseStudy(TStudyStorage& store, int channels,
    const std::function<double(int)>& pulseAt, const char* type = "ECG")
{
    static const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4",
        "V5", "V6", "CM5", "CR5" };
    std::string joined;
    for (int c = 0; c < channels; ++c)
        joined += std::string(c ? "," : "") + names[c];
    TStudyInfo info;
    info.lastName = "Pulse";
    info.firstName = "Test";
    info.studyType = type;
    info.studyDateTime = "20261218093005";
    info.sampleFormat = "short";
    info.samplingRate = 500;
    info.channelCount = channels;
    info.channelNames = joined;
    info.resolution = 16;
    info.gain = 300.0;
    TStudy* study = store.createStudy(info);
    const int rate = 500;
    const int frames = 12 * rate;
    // 1 mV is 2^16 / 600 steps.
    const int16_t pulse = static_cast<int16_t>(2.0 * 65536.0 / 600.0);
    std::vector<int16_t> data(static_cast<size_t>(frames) * channels, 0);
    for (int c = 0; c < channels; ++c) {
        const int at = static_cast<int>(pulseAt(c) * rate);
        for (int i = at; i < at + 20 && i < frames; ++i)
            data[static_cast<size_t>(i) * channels + c] = pulse;
    }
    study->m_ecgFile->appendInterleaved(data.data(), static_cast<int>(data.size() * 2));
    study->m_ecgFile->updateBlocks(true); // the last, partial block too
    return study;
}
