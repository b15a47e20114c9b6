#pragma once

#include <memory>

class TKernelFilter;
class TShortRingSignal;
class TSignal;
struct TFirTable;

// The analysis input low-pass (about 40 Hz): one streaming stage from the
// source's first sample into a ring of its own. Output sample j is the
// filtered source sample j.
class TInputFilter
{
public:
    explicit TInputFilter(TSignal* source); // source outlives the filter
    ~TInputFilter();
    TInputFilter(const TInputFilter&) = delete;
    TInputFilter& operator=(const TInputFilter&) = delete;

    void process();

    TShortRingSignal* output() const { return m_output.get(); }
    const TFirTable& table() const { return *m_table; }

private:
    TSignal* m_source; // not owned
    const TFirTable* m_table;
    std::unique_ptr<TKernelFilter> m_lowPass;
    std::unique_ptr<TShortRingSignal> m_output;
};
