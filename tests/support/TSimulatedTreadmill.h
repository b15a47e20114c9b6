#pragma once

#include "TPtyPeer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A Kipnet treadmill behind a pseudo-terminal. It cuts the host's bytes into
// frames (';' to ':'), checks length, address and check digits of each,
// stamps it with its arrival time and answers valid frames with a frame of
// the same length. It keeps the belt state (GO runs it, ST stops it) and the
// last speed, incline and workload fields. Frames arriving while the line is
// not 4800 8N1 raw are refused (no reply).
class TSimulatedTreadmill : public TPtyPeer
{
public:
    enum class Reply { full, shortByOne, silent };

    struct Frame
    {
        double seconds;
        std::string text;
        bool valid; // length, address and check digits right
    };

    explicit TSimulatedTreadmill(char address = '2');
    ~TSimulatedTreadmill() override;

    // True when frame is a well-formed Kipnet frame for address.
    static bool isValidFrame(const std::string& frame, char address);

    std::vector<Frame> frames() const;
    // Frame texts, in order.
    std::vector<std::string> texts() const;
    bool waitForFrames(size_t count, int timeoutMs) const;

    void setReply(Reply reply) { m_reply.store(reply); }
    // Holds each reply back this long (a slow machine).
    void setReplyDelay(int ms) { m_replyDelayMs.store(ms); }
    bool beltRunning() const { return m_running.load(); }
    int invalidFrames() const { return m_invalid.load(); }
    int refused() const { return m_refused.load(); }

protected:
    void onBytes(const std::string& bytes) override;
    // The port's link goes with the line: the freed pseudo-terminal number may
    // be handed to another process meanwhile, and a reconnecting host must
    // not open that one.
    void onUnplug() override;
    void onTick() override;

private:
    void frame(const std::string& text);
    bool lineIsRight() const;

    const char m_address;
    std::atomic<Reply> m_reply { Reply::full };
    std::atomic<int> m_replyDelayMs { 0 };
    std::atomic<bool> m_running { false };
    std::atomic<int> m_invalid { 0 };
    std::atomic<int> m_refused { 0 };
    // Peer thread only.
    std::string m_pending;
    struct Delayed
    {
        double at;
        std::string bytes;
    };
    std::vector<Delayed> m_delayed;
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
};
