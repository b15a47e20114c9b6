#pragma once

#include "TEquipmentDriver.h"

#include <cstdio>
#include <string>
#include <vector>

// Equipment that records what the engine asks of it, one text per call
// ("start", "speed=4.0", "apply", ...), and fails the calls it is told to.
class TRecordingEquipment : public TEquipmentDriver
{
public:
    std::vector<std::string> calls;
    bool failStart = false;
    bool failStop = false;
    bool failSetValue = false;
    bool available = true; // false: as a driver whose worker has lost its port

    bool isAvailable() override { return available; }
    bool start() override
    {
        calls.push_back("start");
        return !failStart;
    }
    bool stop() override
    {
        calls.push_back("stop");
        return !failStop;
    }
    bool apply() override
    {
        calls.push_back("apply");
        return true;
    }
    bool setValue(const char* name, double value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s=%.1f", name, value);
        calls.push_back(text);
        return !failSetValue;
    }
};
