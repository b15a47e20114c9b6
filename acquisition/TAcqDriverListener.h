#pragma once

class TAcqDriver;

// Told by the acquisition driver, always on the GUI thread.
class TAcqDriverListener
{
public:
    virtual ~TAcqDriverListener() = default;

    // A block has just been appended to the driver's live signal.
    virtual void onData(TAcqDriver* driver) = 0;
    virtual void onPacemaker(TAcqDriver* driver, int sampleOffset) = 0;
    // Acquisition has failed; text is the message to show.
    virtual void onError(TAcqDriver* driver, const char* text) = 0;
};
