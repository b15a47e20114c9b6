#pragma once

// Told after every append to a signal it listens to. Listeners are not owned
// by the signal and remove themselves before they are destroyed.
class TSignalListener
{
public:
    virtual ~TSignalListener() = default;
    virtual void signalChanged() = 0;
};
