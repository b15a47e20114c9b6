#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// One WFDB record read whole into memory: the header, the samples of every
// signal (formats 212 and 16) and, on request, an annotation file. Only what
// the analysis harness needs; multi-segment records and other formats are
// refused with a clear message.
class TWfdbRecord
{
public:
    // Every refusal of the reader, so that a caller (the fuzz harness) can
    // tell it from a failure that is a bug.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Channel
    {
        std::string name;
        std::string file;
        int format = 0;
        long byteOffset = 0;
        double gain = 200.0; // ADC units per physical unit
        int baseline = 0;
        std::string units = "mV";
        bool hasChecksum = false;
        int checksum = 0;
        std::vector<int> samples; // stored ADC values
    };

    struct Annotation
    {
        long sample = 0;
        int code = 0;
        int subtype = 0;
        int channel = 0;
        int num = 0;
        std::string aux;
    };

    // path is the record's path without extension; throws Error. Every file
    // it names must be a regular file: a folder, a device or a pipe is
    // refused before its size is looked at.
    explicit TWfdbRecord(const std::string& path);

    const std::string& path() const { return m_path; }
    double samplingRate() const { return m_rate; }
    long frameCount() const { return m_frames; }
    const std::vector<Channel>& channels() const { return m_channels; }

    // Physical value of one stored sample, in the channel's units.
    double physical(int channel, long index) const;

    // Reads RECORD.<extension>; times are in samples of the record.
    std::vector<Annotation> readAnnotations(const std::string& extension) const;

    // The codes that stand for a QRS complex in beat-by-beat scoring.
    static bool isBeatCode(int code);
    static const char* codeLabel(int code);

private:
    void readHeader(const std::string& headerPath);
    void readSignals();

    std::string m_path;
    std::string m_dir;
    double m_rate = 250.0;
    long m_frames = -1; // -1: not given in the header
    std::vector<Channel> m_channels;
};
