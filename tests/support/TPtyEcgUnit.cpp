/*
 * Encodes numbered frames from a generator and sends them to the host, whose one-byte commands
 * start, stop and identify the unit. onBytes() handles the commands and then calls onTick(), which
 * sends a due identify reply and, when paced, the frames that elapsed time calls for. Paced and
 * requested frames share m_nextIndex, so numbering runs on across stops and restarts. The
 * generator and the reply belong to the peer thread, so their setters go through call().
 */
#include "TPtyEcgUnit.h"

namespace {

// High byte first: -2 is 0xFFFE and goes out as FF, FE.
void putBig(std::string& out, int16_t v)
{
    const uint16_t u = static_cast<uint16_t>(v);
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
}

} // namespace

TPtyEcgUnit::TPtyEcgUnit(Protocol protocol, int expectedBaud, const std::string& linkPath)
    : TPtyPeer(linkPath)
    , m_protocol(protocol)
    , m_expectedBaud(expectedBaud)
    , m_generator(patternFrame)
{
    setRecordSent(false); // megabytes of frames; the host's side is what tests read
    // Comes last, when the members that onBytes() and onTick() use are built.
    start();
}

TPtyEcgUnit::~TPtyEcgUnit()
{
    // Must happen here, while this class's members and overrides still exist for the peer thread.
    stop();
}

std::string TPtyEcgUnit::encode(Protocol protocol, const Frame& f)
{
    const bool ecg = protocol == Protocol::ecg40;
    // The three parts must add up to frameBytes(): 12 + 12 + 16 = 40 for ecg40, and 11 + 11 + 12 =
    // 34 with the one-byte markers and no tail.
    std::string out;
    out += ecg ? "\x01\xC0" : "\xC0";
    out += static_cast<char>(f.statusA);
    out += static_cast<char>(f.statusB);
    putBig(out, f.lead[10]); // V5
    putBig(out, f.lead[0]);
    putBig(out, f.lead[1]);
    putBig(out, f.lead[2]);
    out += ecg ? "\x02\xC0" : "\xC0";
    out += static_cast<char>(f.statusC);
    out += '\0';
    for (int ch = 6; ch <= 9; ++ch)
        putBig(out, f.lead[ch]);
    out += ecg ? "\x03\xC0" : "\xC0";
    out += static_cast<char>(f.statusD);
    out += '\0';
    putBig(out, f.lead[11]);
    putBig(out, f.lead[12]);
    putBig(out, f.lead[13]);
    out += std::string(2, '\0');
    out += static_cast<char>(f.battery);
    if (ecg)
        out += std::string(3, '\0');
    return out;
}

TPtyEcgUnit::Frame TPtyEcgUnit::patternFrame(long index)
{
    Frame f;
    // Both bytes in 0x10..0x4F: never a marker, and a different value for
    // every lead and for 64 consecutive frames.
    for (int ch = 0; ch < 14; ++ch) {
        // Frame 65, lead 2 gives 0x11 and 0x12, so the sample is 0x1112.
        const int hi = 0x10 + static_cast<int>(index % 64);
        const int lo = 0x10 + ch;
        f.lead[ch] = static_cast<int16_t>((hi << 8) | lo);
    }
    f.battery = 0x20;
    return f;
}

void TPtyEcgUnit::setGenerator(Generator generator)
{
    // An empty generator brings back the default pattern.
    call([&] { m_generator = generator ? std::move(generator) : Generator(patternFrame); });
}

void TPtyEcgUnit::setIdentifyReply(const std::string& reply)
{
    call([&] { m_identifyReply = reply; });
}

std::string TPtyEcgUnit::nextFrames(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += encode(m_protocol, m_generator(m_nextIndex.fetch_add(1)));
    return out;
}

void TPtyEcgUnit::sendFrames(int n)
{
    call([&] { send(nextFrames(n)); });
}

bool TPtyEcgUnit::lineIsRight() const
{
    const LineState s = readLineState();
    return s.valid && s.baud == m_expectedBaud && s.raw && s.dataBits == 8 && !s.parity
        && s.stopBits == 1 && !s.rtsCts && !s.xonXoff;
}

void TPtyEcgUnit::onBytes(const std::string& bytes)
{
    if (m_silent.load())
        return;
    for (char c : bytes) {
        if (!lineIsRight()) {
            ++m_refused; // at a wrong rate a real unit would see noise
            continue;
        }
        switch (c) {
        case 0x01:
            ++m_starts;
            // A repeated start is counted but does not restart the pacing clock.
            if (!m_streaming.exchange(true)) {
                m_streamStart = std::chrono::steady_clock::now();
                m_pacedSent = 0;
            }
            break;
        case 0x02:
            ++m_stops;
            m_streaming.store(false);
            break;
        case 0x09:
            ++m_keepAlives;
            break;
        case 0x0B:
            ++m_identifies;
            // A second identify before the reply is due moves its time, and still only one reply
            // is sent.
            m_replyAt = std::chrono::steady_clock::now()
                + std::chrono::milliseconds(m_identifyDelayMs.load());
            m_replyPending = true;
            break;
        default:
            break;
        }
    }
    // Lets a reply without delay go out at once.
    onTick();
}

void TPtyEcgUnit::onTick()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_replyPending && now >= m_replyAt) {
        m_replyPending = false;
        send(m_identifyReply);
    }
    // The reply above comes before this test, so identify is answered even when not streaming.
    if (!m_streaming.load() || !m_paced.load() || !isPlugged())
        return;
    const double elapsed = std::chrono::duration<double>(now - m_streamStart).count();
    const long due = static_cast<long>(elapsed * frameRate());
    // A host that does not read loses frames, as on an overrunning line.
    if (pendingOutput() >= 64 * 1024)
        m_pacedSent = due;
    if (due > m_pacedSent) {
        // At most 200 frames a tick: if 250 are due, the other 50 stay due for the next one.
        const int n = static_cast<int>(std::min<long>(due - m_pacedSent, 200));
        send(nextFrames(n));
        m_pacedSent += n;
    }
}
