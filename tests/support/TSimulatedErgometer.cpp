/*
 * Plays the ergometer's end of the line for a test. The peer thread hands received bytes to
 * onBytes, which cuts them into commands; command then checks the line settings, updates the
 * workload, sends the reply and records what came in. The test's thread reads the results through
 * the atomics and through copies of the list taken under m_mutex.
 */
#include "TSimulatedErgometer.h"

#include <cctype>
#include <cstdlib>
#include <unistd.h>

TSimulatedErgometer::TSimulatedErgometer()
{
    start();
}

TSimulatedErgometer::~TSimulatedErgometer()
{
    // Done here because the members that onBytes uses are destroyed before the base class
    // destructor runs.
    stop();
}

int TSimulatedErgometer::replyLines(const std::string& command)
{
    if (command == "c")
        return 3;
    if (command == "a" || command == "p" || command == "d" || command == "i")
        return 1;
    if (command == "e")
        return 2;
    if (!command.empty() && command.back() == '\n')
        return 2;
    return 0;
}

bool TSimulatedErgometer::lineIsRight() const
{
    const LineState s = readLineState();
    return s.valid && s.baud == 9600 && s.dataBits == 8 && !s.parity && s.stopBits == 1 && !s.rtsCts
        && !s.xonXoff && s.raw;
}

void TSimulatedErgometer::onBytes(const std::string& bytes)
{
    for (char c : bytes) {
        // Once a number has begun, every byte joins it until '\n', so a letter in the middle does
        // not start a command.
        if (!m_pending.empty() || c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            m_pending += c;
            if (c == '\n') {
                command(m_pending);
                m_pending.clear();
            }
        } else {
            command(std::string(1, c));
        }
    }
}

void TSimulatedErgometer::command(const std::string& text)
{
    const double at = seconds();
    // Recorded after the state changes, so a test that sees the command also
    // sees its effect.
    struct Record
    {
        TSimulatedErgometer* sim;
        double at;
        const std::string& text;
        ~Record()
        {
            std::lock_guard<std::mutex> lock(sim->m_mutex);
            // The destructor runs on each return below, so refused and unanswered commands are
            // recorded too.
            sim->m_commands.push_back({ at, text });
        }
    } record { this, at, text };
    if (!lineIsRight()) {
        ++m_refused;
        return;
    }
    if (text == "r") {
        m_workload.store(0);
        m_changing = false;
    } else if (text == "i") {
        m_changing = true;
    } else if (text == "e") {
        m_workload.store(0);
    } else if (text.back() == '\n') {
        const int n = std::atoi(text.c_str());
        // With a workload of 100, "i" then "-25\n" gives 75; without the "i" it would give -25.
        m_workload.store(m_changing ? m_workload.load() + n : n);
        m_changing = false;
    }
    if (m_silent.load())
        return;
    std::string reply;
    // "c" is answered with "OK c" three times, "75\n" with "OK 7" twice.
    for (int i = 0; i < replyLines(text); ++i)
        reply += "OK " + text.substr(0, 1) + "\r\n";
    send(reply);
}

std::vector<TSimulatedErgometer::Command> TSimulatedErgometer::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

std::string TSimulatedErgometer::commandText() const
{
    std::string text;
    for (const Command& c : commands())
        text += c.text;
    return text;
}

bool TSimulatedErgometer::waitForText(const std::string& tail, int timeoutMs) const
{
    return waitUntil(
        [&] {
            const std::string t = commandText();
            // The size test comes first, as the subtraction would wrap for a text shorter than
            // tail.
            return t.size() >= tail.size()
                && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
        },
        timeoutMs);
}

double TSimulatedErgometer::timeOf(size_t index) const
{
    const std::vector<Command> c = commands();
    return index < c.size() ? c[index].seconds : -1.0;
}

void TSimulatedErgometer::onUnplug()
{
    ::unlink(portPath().c_str());
}
