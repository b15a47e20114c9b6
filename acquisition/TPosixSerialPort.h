#pragma once

#include <functional>
#include <string>
#include <vector>

// Line settings of a serial port. Time-outs follow the Windows COMMTIMEOUTS
// model the device protocols were written against: a read ends at the byte
// count, at the total deadline, or (once a byte came and readIntervalMs > 0)
// when the line stays quiet that long between bytes.
struct TSerialSettings
{
    int baud = 9600;
    int dataBits = 8;
    char parity = 'N'; // 'N', 'E' or 'O'
    int stopBits = 1;
    bool rtsCtsFlow = false;
    bool xonXoffFlow = false;
    bool assertDtr = false; // where the line has modem controls
    bool assertRts = false;
    int readTotalMs = 10000;
    int readIntervalMs = 0; // 0: no interval time-out
    int writeTotalMs = 3000;
};

// A raw tty opened exclusively (flock, which holds also against root, and
// TIOCEXCL) with non-blocking I/O under poll deadlines, so no call blocks past
// its time-out and a hang-up (USB unplug, closed peer) fails the read at once.
// Used by one thread at a time, except interrupt-free queries of the settings.
class TPosixSerialPort
{
public:
    // Port names without a '/' are looked up under /dev/. Throws
    // std::runtime_error with the fixed texts of the ECG device layer:
    // "No se pudo abrir el puerto (CreateFile)", "GetCommState failed",
    // "SetCommState failed", "PurgeComm failed". No descriptor stays open.
    TPosixSerialPort(const std::string& portName, const TSerialSettings& settings);
    ~TPosixSerialPort();
    TPosixSerialPort(const TPosixSerialPort&) = delete;
    TPosixSerialPort& operator=(const TPosixSerialPort&) = delete;

    static std::string devicePath(const std::string& portName);

    // Reads up to count bytes within the time-outs; returns the count (0 after
    // a silent deadline) or -1 on a failure before any byte (hang-up, I/O
    // error). A cancelled read returns what it has, and wasCancelled() is true.
    int read(char* buffer, int count);
    // Writes count bytes within the write time-out; returns bytes written or
    // -1 on failure before any byte.
    int write(const char* data, int count);
    // Drops pending input and output, ours and the driver's.
    bool purge();

    // Checked every few milliseconds while a read waits, so another thread can
    // end a blocked read by raising whatever the check looks at.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    bool wasCancelled() const { return m_cancelled; }
    bool isBroken() const { return m_broken; }
    // Looks, without waiting, whether the line is still there: not hung up
    // and its device node still the one that was opened (an unplugged USB
    // adapter takes its node with it). A lost line stays lost.
    bool isLost();

    const TSerialSettings& settings() const { return m_settings; }
    void setTimeouts(int readTotalMs, int readIntervalMs, int writeTotalMs);

private:
    void configure();
    void closeFd();
    int takeBuffered(char* buffer, int count);

    int m_fd = -1;
    std::string m_path;
    unsigned long m_device = 0; // st_rdev of the opened node
    TSerialSettings m_settings;
    std::vector<char> m_inBuffer; // bytes read from the driver but not handed out
    size_t m_inPos = 0;
    std::function<bool()> m_cancelCheck;
    bool m_cancelled = false;
    bool m_broken = false;
};
