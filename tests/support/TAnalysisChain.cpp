/*
 * Interleaved frames enter a raw ring, the decimator turns them into a 250 Hz ring, and the
 * detector reading that ring reports beats back through onBeat(), which keeps their time and
 * status. The constructor wires the parts in that order; feed() then takes the blocks and finish()
 * ends the input.
 */
#include "TAnalysisChain.h"

#include "TBeat.h"
#include "TChannel.h"
#include "TDecimator.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"
#include "TWaveletQrsDetector.h"

#include <stdexcept>

namespace {

constexpr int kBlockSize = 4096;
constexpr int kCapacity = 20 * kBlockSize;
constexpr int kAnalysisRate = 250;

} // namespace

TAnalysisChain::TAnalysisChain(int channelCount, int samplingRate, double fullScale,
    const std::vector<std::string>& channelNames)
    : m_channelCount(channelCount)
{
    if (samplingRate < kAnalysisRate)
        throw std::runtime_error("the device rate must be at least 250 samples per second");
    m_rawRing
        = std::make_unique<TShortRingSignal>(kBlockSize, kCapacity, channelCount, samplingRate);
    m_analysisRing
        = std::make_unique<TShortRingSignal>(kBlockSize, kCapacity, channelCount, kAnalysisRate);
    for (TShortRingSignal* ring : { m_rawRing.get(), m_analysisRing.get() }) {
        ring->setResolution(16);
        ring->setRange(-fullScale, fullScale);
        for (int c = 0; c < channelCount && c < static_cast<int>(channelNames.size()); ++c)
            ring->channel(c)->setName(channelNames[c].c_str());
    }
    // 500 samples per second give a factor of 2, 1000 a factor of 4.
    m_decimator = std::make_unique<TDecimator>(samplingRate / kAnalysisRate);
    m_decimator->setSource(m_rawRing.get(), 0);
    m_decimator->setDestination(m_analysisRing.get());

    m_detector = std::make_unique<TWaveletQrsDetector>();
    m_detector->addListener(this);
    m_beatList = std::make_unique<TMemoryBeatList>(m_rawRing.get(), 10000);
    m_detector->setBeatList(m_beatList.get());
    m_detector->init(m_analysisRing.get(), 0.0, 0.0);
}

TAnalysisChain::~TAnalysisChain()
{
    // Runs while m_beats still exists: it is declared after the detector, so it is destroyed
    // first.
    m_detector->clear();
}

void TAnalysisChain::feed(const int16_t* frames, int frameCount)
{
    m_rawRing->appendInterleaved(frames, frameCount * m_channelCount * 2);
    m_decimator->process();
    // At most one update for each block.
    if (m_detector->positionTime() + m_detector->delayTime() + 0.2 <= m_analysisRing->duration())
        m_detector->update();
}

void TAnalysisChain::finish()
{
    // Raw samples still waiting must reach the analysis ring before the detector is flushed.
    m_decimator->process();
    m_detector->flush();
}

void TAnalysisChain::onBeat(TBeatDetector*, TBeat& beat)
{
    m_beats.push_back({ beat.globalValue(0), beat.status });
}
