#pragma once

#include "TSignal.h"
#include "TVector.h"

#include <type_traits>
#include <utility>

// What the average-beat panels read of an average beat. The displays wrap the
// caller's average (anything with the average beat's accessors) in one of
// these, so they never depend on how it is computed.
class TAverageBeatView
{
public:
    virtual ~TAverageBeatView() = default;
    virtual int segmentLength() = 0;
    virtual TSignal* signal() = 0; // may be null
    virtual int samplingRate() = 0; // of the average's signal; 0 without one
    virtual double meanRR() = 0; // seconds
    virtual int beatCount() = 0;
    virtual bool hasReference() = 0;
    virtual TVector channelAverage(int channel) = 0;
    virtual TVector referenceAverage(int channel) = 0;
    // A count that moves whenever what the average gives may have changed;
    // -1 for an average that keeps none, whose values must be compared.
    virtual long long revision() = 0;
};

template <class Average, class = void> struct THasRevision : std::false_type
{
};
template <class Average>
struct THasRevision<Average, std::void_t<decltype(std::declval<Average&>().revision())>>
    : std::true_type
{
};

template <class Average> class TAverageBeatViewOf final : public TAverageBeatView
{
public:
    explicit TAverageBeatViewOf(Average* average)
        : m_average(average)
    {
    }
    int segmentLength() override { return m_average->segmentLength(); }
    TSignal* signal() override { return m_average->signal(); }
    double meanRR() override { return m_average->meanRR(); }
    int samplingRate() override
    {
        const TSignal* signal = m_average->signal();
        return signal ? signal->samplingRate() : 0;
    }
    int beatCount() override { return m_average->beatCount(); }
    bool hasReference() override { return m_average->hasReference(); }
    TVector channelAverage(int channel) override { return m_average->channelAverage(channel); }
    TVector referenceAverage(int channel) override { return m_average->referenceAverage(channel); }
    long long revision() override
    {
        if constexpr (THasRevision<Average>::value)
            return static_cast<long long>(m_average->revision());
        else
            return -1;
    }

private:
    Average* m_average; // not owned
};
