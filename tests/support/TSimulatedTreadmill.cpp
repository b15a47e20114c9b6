/*
 * Plays the treadmill's end of the line for a test. The peer thread passes received bytes to
 * onBytes, which cuts out frames; frame records each one, checks it and the line settings,
 * switches the belt and echoes the text at once or through m_delayed, which onTick empties. Test
 * threads see copies of the frame list taken under m_mutex, and the settings and counters are
 * atomics.
 */
#include "TSimulatedTreadmill.h"

#include <cctype>
#include <unistd.h>

TSimulatedTreadmill::TSimulatedTreadmill(char address)
    : m_address(address)
{
    start();
}

TSimulatedTreadmill::~TSimulatedTreadmill()
{
    stop();
}

bool TSimulatedTreadmill::isValidFrame(const std::string& f, char address)
{
    // Length is tested first, which makes the indexing after it valid. Seven bytes hold a
    // two-letter command, ten hold one letter and four digits.
    if ((f.size() != 7 && f.size() != 10) || f.front() != ';' || f.back() != ':' || f[1] != address)
        return false;
    if (f.size() == 7 && f.compare(2, 2, "ST") != 0 && f.compare(2, 2, "GO") != 0)
        return false;
    if (f.size() == 10) {
        if (f[2] != 'V' && f[2] != 'E' && f[2] != 'N')
            return false;
        for (size_t i = 3; i < 7; ++i)
            if (!std::isdigit(static_cast<unsigned char>(f[i])))
                return false;
    }
    // Independent of the driver's code: the sum of the bytes after ';' and
    // before the digits, taken mod 256 and written as its last two decimals.
    unsigned sum = 0;
    // For ";2V000072:" the sum covers "2V0000": 50 + 86 + 4 * 48 = 328, then 72 mod 256, so the
    // check digits are "72".
    for (size_t i = 1; i + 3 < f.size(); ++i)
        sum += static_cast<unsigned char>(f[i]);
    const unsigned s = (sum % 256) % 100;
    return f[f.size() - 3] == static_cast<char>('0' + s / 10)
        && f[f.size() - 2] == static_cast<char>('0' + s % 10);
}

bool TSimulatedTreadmill::lineIsRight() const
{
    const LineState s = readLineState();
    return s.valid && s.baud == 4800 && s.dataBits == 8 && !s.parity && s.stopBits == 1 && !s.rtsCts
        && !s.xonXoff && s.raw;
}

void TSimulatedTreadmill::onBytes(const std::string& bytes)
{
    for (char c : bytes) {
        // A new ';' drops an unfinished frame without recording or counting it.
        if (c == ';')
            m_pending.clear();
        m_pending += c;
        // Ten bytes is the longest valid frame, so an eleventh without ':' ends the run as an
        // invalid one and keeps m_pending from growing.
        if (c == ':' || m_pending.size() > 10) {
            frame(m_pending);
            m_pending.clear();
        }
    }
}

void TSimulatedTreadmill::frame(const std::string& text)
{
    const bool valid = isValidFrame(text, m_address);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({ seconds(), text, valid });
    }
    if (!valid) {
        ++m_invalid;
        return;
    }
    if (!lineIsRight()) {
        ++m_refused;
        return;
    }
    if (text.compare(2, 2, "GO") == 0)
        m_running.store(true);
    else if (text.compare(2, 2, "ST") == 0)
        m_running.store(false);

    std::string reply = text; // the machine echoes the frame
    switch (m_reply.load()) {
    case Reply::full:
        break;
    case Reply::shortByOne:
        // Removes the closing ':', so the host waits for a byte that does not come.
        reply.pop_back();
        break;
    case Reply::silent:
        return;
    }
    const int delay = m_replyDelayMs.load();
    if (delay <= 0)
        send(reply);
    else
        m_delayed.push_back({ seconds() + delay / 1000.0, reply });
}

void TSimulatedTreadmill::onTick()
{
    const double now = seconds();
    // Only the front is examined, so replies leave in the order of their frames even if the delay
    // was shortened in between.
    while (!m_delayed.empty() && m_delayed.front().at <= now) {
        send(m_delayed.front().bytes);
        m_delayed.erase(m_delayed.begin());
    }
}

std::vector<TSimulatedTreadmill::Frame> TSimulatedTreadmill::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::vector<std::string> TSimulatedTreadmill::texts() const
{
    std::vector<std::string> t;
    for (const Frame& f : frames())
        t.push_back(f.text);
    return t;
}

bool TSimulatedTreadmill::waitForFrames(size_t count, int timeoutMs) const
{
    return waitUntil([&] { return frames().size() >= count; }, timeoutMs);
}

void TSimulatedTreadmill::onUnplug()
{
    ::unlink(portPath().c_str());
}
