#pragma once

#include <memory>
#include <string>

class TShortRingSignal;
class TSignal;
class TSignalFilter;
struct TFirTable;

// The live display chain over a growing signal: a fixed baseline pre-filter at
// 500 samples per second, then an optional mains notch, low-pass and baseline
// filter ("fir" or "fft"), each stage a streaming filter writing its own ring.
// Every build starts over from the source's current length, so output sample j
// is the filtered source sample (length at build time + j), trailing the source
// by the sum of the stage delays. Single-threaded (the GUI thread).
class TFirFilterSet
{
public:
    explicit TFirFilterSet(TSignal* source); // source outlives the set
    ~TFirFilterSet();
    TFirFilterSet(const TFirFilterSet&) = delete;
    TFirFilterSet& operator=(const TFirFilterSet&) = delete;

    // Replaces every stage; the caller must take output() again afterwards.
    void build(bool mainsOn, bool lowPassOn, bool baselineOn);
    void process(); // feeds whatever the source gained through every stage
    void clear();

    TSignal* output() const { return m_output; }
    TSignal* source() const { return m_source; }

    void setMains(const std::string& name) { m_mains = name; } // "50hz" or "60hz"
    void setLowPass(const std::string& name) { m_lowPass = name; } // "25hz" or "40hz"
    void setMode(const std::string& name) { m_mode = name; } // baseline "fir" or "fft"
    const std::string& mains() const { return m_mains; }
    const std::string& lowPass() const { return m_lowPass; }
    const std::string& mode() const { return m_mode; }
    bool mainsOn() const { return m_mainsOn; }
    bool lowPassOn() const { return m_lowPassOn; }
    bool baselineOn() const { return m_baselineOn; }

    enum class Stage { Pre, Mains, LowPass, Baseline };
    // Null when the stage is absent; the table is also null for an FFT baseline.
    TSignalFilter* stageFilter(Stage stage) const;
    TShortRingSignal* stageRing(Stage stage) const;
    const TFirTable* stageTable(Stage stage) const;

    // Table choice by rate and name, shared with the other chains; null when
    // there is no table for them (the stage is then left out).
    static const TFirTable* mainsTable(int rate, const std::string& name);
    static const TFirTable* lowPassTable(int rate, const std::string& name);
    static const TFirTable* baselineTable(int rate);
    // A ring for a stage's output: the source's block size, 100 blocks, its
    // channels, names, resolution and range at `rate`.
    static std::unique_ptr<TShortRingSignal> createRing(TSignal* like, int rate);

private:
    struct TStage
    {
        std::unique_ptr<TSignalFilter> filter;
        std::unique_ptr<TShortRingSignal> ring;
        const TFirTable* table = nullptr;
    };

    void addStage(TStage& stage, std::unique_ptr<TSignalFilter> filter, const TFirTable* table);
    TStage& stage(Stage stage);
    const TStage& stage(Stage stage) const;

    TSignal* m_source; // not owned
    TStage m_pre;
    TStage m_mainsStage;
    TStage m_lowPassStage;
    TStage m_baseline;
    TSignal* m_output;
    std::string m_mains = "50hz";
    std::string m_lowPass = "40hz";
    std::string m_mode = "fir";
    bool m_mainsOn = false;
    bool m_lowPassOn = false;
    bool m_baselineOn = false;
};
