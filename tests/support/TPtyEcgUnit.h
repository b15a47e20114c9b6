#pragma once

#include "TPtyPeer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// A simulated ECG acquisition unit behind a pseudo-terminal. It speaks both
// frame formats: 40-byte frames at 500 per second, or the second protocol's
// 34-byte frames at 1000 per second. It streams only after the start
// command, stops on the stop command, answers identify, counts keep-alives,
// and ignores commands while the host's line settings are not the ones the
// unit expects (baud, raw, 8N1, no flow control).
//
// Paced, it sends frames in real time from the start command on; unpaced it
// sends only what sendFrames asks, so a test knows exactly what is on the
// line. Faults are bytes the test queues with inject(), between frames.
class TPtyEcgUnit : public TPtyPeer
{
public:
    enum class Protocol { ecg40, hr34 };

    // Samples by channel index (I, II, III, -, -, -, V1..V6, CM5, CR5; the
    // derived leads 3..5 are the host's to compute and are not sent).
    struct Frame
    {
        int16_t lead[14] = {};
        uint8_t statusA = 0, statusB = 0, statusC = 0, statusD = 0;
        uint8_t battery = 0;
    };
    using Generator = std::function<Frame(long index)>;

    TPtyEcgUnit(Protocol protocol, int expectedBaud, const std::string& linkPath = std::string());
    ~TPtyEcgUnit() override;

    static std::string encode(Protocol protocol, const Frame& frame);
    // Default content: every sent lead distinct and a function of the index,
    // with no byte 0x01 or 0xC0 in the samples, so only markers mark.
    static Frame patternFrame(long index);
    int frameRate() const { return m_protocol == Protocol::ecg40 ? 500 : 1000; }
    int frameBytes() const { return m_protocol == Protocol::ecg40 ? 40 : 34; }

    void setGenerator(Generator generator);
    void setPaced(bool paced) { m_paced.store(paced); }
    // The next n frames of the generator, at once (whether streaming or not).
    void sendFrames(int n);
    // Raw bytes for the line, after what is already queued.
    void inject(const std::string& bytes) { send(bytes); }
    void setIdentifyReply(const std::string& reply);
    // Delay before the identify reply, in milliseconds.
    void setIdentifyDelay(int ms) { m_identifyDelayMs.store(ms); }
    // A silent unit ignores every command.
    void setSilent(bool silent) { m_silent.store(silent); }

    int starts() const { return m_starts.load(); }
    int stops() const { return m_stops.load(); }
    int keepAlives() const { return m_keepAlives.load(); }
    int identifies() const { return m_identifies.load(); }
    int refusedCommands() const { return m_refused.load(); }
    bool isStreaming() const { return m_streaming.load(); }
    long framesSent() const { return m_nextIndex.load(); }
    // Host finished its start sequence (two starts and a keep-alive).
    bool hostStarted() const { return starts() >= 2 && keepAlives() >= 1; }

protected:
    void onBytes(const std::string& bytes) override;
    void onTick() override;
    void onUnplug() override { m_streaming.store(false); }

private:
    bool lineIsRight() const;
    std::string nextFrames(int n);

    const Protocol m_protocol;
    const int m_expectedBaud;
    std::atomic<bool> m_paced { true };
    std::atomic<bool> m_silent { false };
    std::atomic<bool> m_streaming { false };
    std::atomic<int> m_starts { 0 };
    std::atomic<int> m_stops { 0 };
    std::atomic<int> m_keepAlives { 0 };
    std::atomic<int> m_identifies { 0 };
    std::atomic<int> m_refused { 0 };
    std::atomic<int> m_identifyDelayMs { 0 };
    std::atomic<long> m_nextIndex { 0 };

    // Peer thread only, or under call().
    Generator m_generator;
    std::string m_identifyReply = "ECG 2.1";
    std::chrono::steady_clock::time_point m_streamStart;
    long m_pacedSent = 0;
    std::chrono::steady_clock::time_point m_replyAt;
    bool m_replyPending = false;
};
