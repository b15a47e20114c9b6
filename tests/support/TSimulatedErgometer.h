#pragma once

#include "TPtyPeer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// An OLMO ergometer behind a pseudo-terminal. It splits the host's bytes into
// commands (one letter, or a signed number ending in '\n'), stamps each with
// its arrival time, answers each with the reply lines the ergometer gives, and
// keeps the workload it would be running. Commands arriving while the line is
// not 9600 8N1 raw are refused (no reply).
class TSimulatedErgometer : public TPtyPeer
{
public:
    struct Command
    {
        double seconds;
        std::string text; // "r", "c", ..., or the number with its '\n'
    };

    TSimulatedErgometer();
    ~TSimulatedErgometer() override;

    // Replies per command: c 3, a 1, p 1, d 1, number 2, i 1, e 2, r none.
    static int replyLines(const std::string& command);

    std::vector<Command> commands() const;
    // All commands run together, e.g. "rcpd75\na".
    std::string commandText() const;
    // Waits until the commands received so far end with tail.
    bool waitForText(const std::string& tail, int timeoutMs) const;
    double timeOf(size_t index) const;

    void setSilent(bool silent) { m_silent.store(silent); }
    int workload() const { return m_workload.load(); }
    int refused() const { return m_refused.load(); }

protected:
    void onBytes(const std::string& bytes) override;
    // The port's link goes with the line: the freed pseudo-terminal number may
    // be handed to another process meanwhile, and a reconnecting host must
    // not open that one.
    void onUnplug() override;

private:
    void command(const std::string& text);
    bool lineIsRight() const;

    std::atomic<bool> m_silent { false };
    std::atomic<int> m_workload { 0 };
    std::atomic<int> m_refused { 0 };
    std::string m_pending; // peer thread only
    bool m_changing = false; // after "i": the next number is a difference
    mutable std::mutex m_mutex;
    std::vector<Command> m_commands;
};
