#pragma once

class TBeat;

// What the monitor windows hear from the examination engine, always on the
// GUI thread and from inside the engine's own handlers: a listener must not
// delete the engine from one of these calls.
class TMonitorListener
{
public:
    virtual ~TMonitorListener() = default;

    // A data block has been processed: signals appended, beats detected,
    // recording written, stage checked.
    virtual void onData() = 0;
    // A valid beat; while recording, with times from the start of recording.
    virtual void onBeat(const TBeat& beat) = 0;
    virtual void onRecordingStarted() = 0;
    // A stage has been closed or merged; the per-stage results are current.
    virtual void onStageResults() = 0;
    // The test has stopped and the maxima are computed.
    virtual void onFinished() = 0;
    // A message to show.
    virtual void onError(const char* message) = 0;
};
