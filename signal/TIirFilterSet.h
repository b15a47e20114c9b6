#pragma once

#include "TSignal.h"

#include <memory>
#include <string>

class TBeatList;
class TFilteredSignal;
class TFirKernel;
class TIirKernel;
class TParabolaKernel;
struct TFirTable;

// The chain for a recorded ECG, as paged views computed when read: the straight
// baseline through the means of the first and last 3 s, a fixed 0.25 Hz
// high-pass at 500 samples per second, then an optional mains notch, low-pass and
// baseline high-pass; the recursive stages run forward and backward for zero
// phase. The baseline means are taken at build time, so the source must hold
// the whole recording by then. Single-threaded (the GUI thread).
class TIirFilterSet
{
public:
    TIirFilterSet(TSignal* source, int unused = 0); // source outlives the set
    TIirFilterSet(TSignal* source, const TBeatList* beats); // the beats are not used
    ~TIirFilterSet();
    TIirFilterSet(const TIirFilterSet&) = delete;
    TIirFilterSet& operator=(const TIirFilterSet&) = delete;

    // Replaces every stage; the caller must take output() again afterwards.
    // std::runtime_error "pendiente - filtro no definido" for a mains name
    // without a notch at 500 or 1000 samples per second; the stages before it
    // stay, output() being the last of them.
    void build(bool mainsOn, bool lowPassOn, bool baselineOn);
    void clear();

    TSignal* output() const { return m_output; }
    TSignal* source() const { return m_source; }

    void setMains(const std::string& name) { m_mains = name; } // "50hz"
    void setLowPass(const std::string& name) { m_lowPass = name; } // "25hz" or "40hz"
    const std::string& mains() const { return m_mains; }
    const std::string& lowPass() const { return m_lowPass; }
    bool mainsOn() const { return m_mainsOn; }
    bool lowPassOn() const { return m_lowPassOn; }
    bool baselineOn() const { return m_baselineOn; }

    // The views in chain order, null when absent.
    TFilteredSignal* baselineCorrection() const { return m_views[BaselineCorrection].get(); }
    TFilteredSignal* highPass() const { return m_views[HighPass].get(); }
    TFilteredSignal* mainsNotch() const { return m_views[Mains].get(); }
    TFilteredSignal* lowPassView() const { return m_views[LowPass].get(); }
    TFilteredSignal* baselineHighPass() const { return m_views[BaselineHighPass].get(); }
    const TFirTable* lowPassTable() const { return m_lowPassTable; }
    const TParabolaKernel* baselineKernel(int channel) const;

private:
    enum View { BaselineCorrection, HighPass, Mains, LowPass, BaselineHighPass, ViewCount };

    void addView(View view, std::unique_ptr<TFilteredSignal> signal);

    TSignal* m_source; // not owned
    std::unique_ptr<TParabolaKernel> m_baselineKernels[TSignal::MaxChannels];
    std::unique_ptr<TIirKernel> m_highPassKernel;
    std::unique_ptr<TIirKernel> m_mainsKernel;
    std::unique_ptr<TFirKernel> m_lowPassKernel;
    std::unique_ptr<TIirKernel> m_baselineKernel;
    std::unique_ptr<TFilteredSignal> m_views[ViewCount];
    TSignal* m_output;
    const TFirTable* m_lowPassTable = nullptr;
    std::string m_mains = "50hz";
    std::string m_lowPass = "40hz";
    bool m_mainsOn = false;
    bool m_lowPassOn = false;
    bool m_baselineOn = false;
};
