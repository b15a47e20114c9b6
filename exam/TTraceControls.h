#pragma once

#include "TDisplayMenu.h"
#include "TLeadDisplay.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAbstractButton;
class QSignalMonitorDisplay;
class QWidget;
class TEcgAnalyzer;
class TSignal;

// The nine buttons under an examination window's traces.
struct TTraceButtons
{
    QAbstractButton* speed12;
    QAbstractButton* speed25;
    QAbstractButton* speed50;
    QAbstractButton* amp5;
    QAbstractButton* amp10;
    QAbstractButton* amp20;
    QAbstractButton* notch;
    QAbstractButton* lowPass;
    QAbstractButton* baseline;

    // The examination forms all name them alike.
    template <class Form> static TTraceButtons of(const Form& form)
    {
        return { form.btnSpeed12, form.btnSpeed25, form.btnSpeed50, form.btnAmp5, form.btnAmp10,
            form.btnAmp20, form.btnFilterNotch, form.btnFilterLowpass, form.btnFilterBaseline };
    }
};

// The filter stages the buttons ask for.
struct TFilterChoice
{
    bool notch;
    bool lowPass;
    bool baseline;
};

// What the four examination windows share around their ECG displays: the
// speed, gain and filter buttons and the display menu. A window states what
// differs: its displays and its variant of the menu, what a filter change
// rebuilds (its filter slots call that), and which displays take speed and
// gain when it swaps its displays. The window owns this (one unique_ptr);
// the buttons and the displays are its widgets and outlive this. GUI thread
// only.
class TTraceControls
{
public:
    // The menu goes over the displays (with two, the first holds the limb
    // leads), and speed and gain go to each. The filter buttons start checked.
    template <class Display>
    TTraceControls(QWidget* window, const TTraceButtons& buttons, TDisplayMenuVariant variant,
        Display* limbs, Display* chest = nullptr)
        : TTraceControls(window, buttons, leadDisplays(limbs, chest), std::move(variant))
    {
        addScaled(limbs);
        if (chest != nullptr)
            addScaled(chest);
    }
    ~TTraceControls();
    TTraceControls(const TTraceControls&) = delete;
    TTraceControls& operator=(const TTraceControls&) = delete;

    TDisplayMenu* menu() const { return m_menu.get(); }
    // The menu's leads by the signal's channel names; none without a signal.
    void setChannels(const TSignal* signal);

    // As the checked buttons say: 12.5, 25 or 50 mm/s; 5, 10 or 20 mm/mV.
    double speed() const;
    double gain() const;
    TFilterChoice filters() const;

    // The work of a live window's filter slots: the engine's filters built
    // again as the buttons say, and its new display signal on the displays.
    void rebuildLiveFilters(
        TEcgAnalyzer& engine, QSignalMonitorDisplay* limbs, QSignalMonitorDisplay* chest) const;

    // The work of the speed and of the gain buttons' slots: in an exclusive
    // group the clicked button is the checked one.
    void applySpeed() const;
    void applyGain() const;

    // From now on speed and gain go to this display alone.
    template <class Display> void scaleOnly(Display* display)
    {
        m_scaled.clear();
        addScaled(display);
    }

private:
    struct TScaled
    {
        std::function<void(double)> speed;
        std::function<void(double)> gain;
    };

    TTraceControls(QWidget* window, const TTraceButtons& buttons,
        std::vector<std::unique_ptr<TLeadDisplay>> displays, TDisplayMenuVariant variant);

    template <class Display>
    static std::vector<std::unique_ptr<TLeadDisplay>> leadDisplays(Display* limbs, Display* chest)
    {
        std::vector<std::unique_ptr<TLeadDisplay>> leads;
        leads.push_back(std::make_unique<TLeadDisplayOf<Display>>(limbs));
        if (chest != nullptr)
            leads.push_back(std::make_unique<TLeadDisplayOf<Display>>(chest));
        return leads;
    }
    template <class Display> void addScaled(Display* display)
    {
        m_scaled.push_back({ [display](double mm) { display->setSpeed(mm); },
            [display](double mm) { display->setGain(mm); } });
    }

    TTraceButtons m_buttons;
    std::unique_ptr<TDisplayMenu> m_menu;
    std::vector<TScaled> m_scaled;
};
