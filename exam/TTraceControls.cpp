/*
 * Turns the state of the speed, gain and filter buttons into settings for the displays and the
 * engine. Nothing is cached: speed(), gain() and filters() read the buttons at each call, and the
 * apply methods pass the result to the displays in m_scaled. A filter change goes through
 * rebuildLiveFilters() instead, which swaps the signal under both displays.
 */
#include "TTraceControls.h"

#include "QSignalMonitorDisplay.h"
#include "TChannel.h"
#include "TEcgAnalyzer.h"
#include "TSignal.h"

#include <QAbstractButton>

TTraceControls::TTraceControls(QWidget* window, const TTraceButtons& buttons,
    std::vector<std::unique_ptr<TLeadDisplay>> displays, TDisplayMenuVariant variant)
    : m_buttons(buttons)
    , m_menu(std::make_unique<TDisplayMenu>(window, std::move(displays), std::move(variant)))
{
    for (QAbstractButton* filter : { m_buttons.notch, m_buttons.lowPass, m_buttons.baseline })
        filter->setChecked(true);
}

TTraceControls::~TTraceControls() = default;

void TTraceControls::setChannels(const TSignal* signal)
{
    // A null signal ends the loop at once, so the menu receives an empty list.
    QStringList names;
    for (int c = 0; signal != nullptr && c < signal->channelCount(); ++c)
        names << QString::fromUtf8(signal->channel(c)->name());
    m_menu->setChannels(names);
}

double TTraceControls::speed() const
{
    // With neither 12.5 nor 50 checked the answer is 25, so the speed25 button itself is not
    // consulted.
    return m_buttons.speed12->isChecked() ? 12.5 : m_buttons.speed50->isChecked() ? 50.0 : 25.0;
}

double TTraceControls::gain() const
{
    return m_buttons.amp5->isChecked() ? 5.0 : m_buttons.amp20->isChecked() ? 20.0 : 10.0;
}

TFilterChoice TTraceControls::filters() const
{
    return { m_buttons.notch->isChecked(), m_buttons.lowPass->isChecked(),
        m_buttons.baseline->isChecked() };
}

// Both displays are dereferenced, so neither may be null.
void TTraceControls::rebuildLiveFilters(
    TEcgAnalyzer& engine, QSignalMonitorDisplay* limbs, QSignalMonitorDisplay* chest) const
{
    const TFilterChoice chosen = filters();
    // The rebuild deletes the signal the displays show.
    limbs->setSignal(nullptr);
    chest->setSignal(nullptr);
    engine.rebuildFilters(chosen.notch, chosen.lowPass, chosen.baseline);
    for (QSignalMonitorDisplay* display : { limbs, chest }) {
        display->setSignal(engine.displaySignal());
        // Without the baseline filter a wandering trace would leave its row.
        display->setAutoCenter(!chosen.baseline);
    }
}

void TTraceControls::applySpeed() const
{
    const double mmPerSecond = speed();
    for (const TScaled& display : m_scaled)
        display.speed(mmPerSecond);
}

void TTraceControls::applyGain() const
{
    const double mmPerMv = gain();
    for (const TScaled& display : m_scaled)
        display.gain(mmPerMv);
}
