/*
 * Checks how a set of speed, gain and filter buttons drives the signal displays and the display
 * menu. A small stand-alone form supplies the buttons and two live displays, and a host connects
 * the button clicks to applySpeed() and applyGain(), as a window would. A click first changes the
 * checked button of its group, then the controls read the group and pass the value to the displays
 * they currently scale. The tests also swap those displays for a browser and give the menu its
 * leads from a signal.
 */
#include "TTraceControls.h"

#include "QSignalBrowseDisplay.h"
#include "QSignalMonitorDisplay.h"
#include "TChannel.h"
#include "TShortRingSignal.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

// The part of an examination form the controls use: the nine buttons in the
// forms' groups and states, the filters unchecked, and two live displays.
struct TTraceForm
{
    TTraceForm()
    {
        // Button groups are exclusive by default: checking one speed unchecks the others, and
        // likewise for the gains.
        QButtonGroup* speeds = new QButtonGroup(&window);
        QButtonGroup* gains = new QButtonGroup(&window);
        // The loop runs over the addresses of the members, so each pointer is filled in and its
        // button grouped in one step.
        for (QPushButton** b : { &btnSpeed12, &btnSpeed25, &btnSpeed50 })
            speeds->addButton(*b = button());
        for (QPushButton** b : { &btnAmp5, &btnAmp10, &btnAmp20 })
            gains->addButton(*b = button());
        // The filters belong to no group, so each can be on or off independently.
        for (QPushButton** b : { &btnFilterNotch, &btnFilterLowpass, &btnFilterBaseline })
            *b = button();
        btnSpeed25->setChecked(true);
        btnAmp10->setChecked(true);
        ecgDisplay1 = new QSignalMonitorDisplay(&window);
        ecgDisplay2 = new QSignalMonitorDisplay(&window);
    }

    QPushButton* button()
    {
        auto* made = new QPushButton(&window);
        // Without this the buttons could not hold a checked state, and the groups would have
        // nothing to keep exclusive.
        made->setCheckable(true);
        return made;
    }

    // Parent and owner of all the buttons, groups and displays; the raw pointers below only refer
    // to them.
    QWidget window;
    QPushButton* btnSpeed12;
    QPushButton* btnSpeed25;
    QPushButton* btnSpeed50;
    QPushButton* btnAmp5;
    QPushButton* btnAmp10;
    QPushButton* btnAmp20;
    QPushButton* btnFilterNotch;
    QPushButton* btnFilterLowpass;
    QPushButton* btnFilterBaseline;
    QSignalMonitorDisplay* ecgDisplay1;
    QSignalMonitorDisplay* ecgDisplay2;
};

// The form with the controls over its displays, and the windows' slots.
struct TTraceHost
{
    TTraceHost()
        : controls(&form.window, TTraceButtons::of(form), TDisplayMenuVariant(), form.ecgDisplay1,
            form.ecgDisplay2)
    {
        // clicked is emitted even when the button is already checked, so pressing the current
        // speed applies it again. The lambdas capture this, so a host must not be copied or moved.
        for (QPushButton* b : { form.btnSpeed12, form.btnSpeed25, form.btnSpeed50 })
            QObject::connect(b, &QPushButton::clicked, [this] { controls.applySpeed(); });
        for (QPushButton* b : { form.btnAmp5, form.btnAmp10, form.btnAmp20 })
            QObject::connect(b, &QPushButton::clicked, [this] { controls.applyGain(); });
    }

    // Must be declared before the controls, which are built from its buttons and displays and are
    // destroyed before it.
    TTraceForm form;
    TTraceControls controls;
};

} // namespace

TEST(TTraceControls, EachButtonSetsItsValueOnEveryDisplay)
{
    TTraceHost host;
    TTraceForm& f = host.form;
    struct Case
    {
        QPushButton* button;
        double speed;
        double gain;
    };
    // The rows build on each other over a single host: each click changes one value, and the other
    // must still be that of an earlier row. The first gain of 10 comes from the button the form
    // has checked at the start. Reordering the rows changes what they should expect.
    const Case cases[] = {
        { f.btnSpeed50, 50.0, 10.0 },
        { f.btnAmp20, 50.0, 20.0 },
        { f.btnSpeed12, 12.5, 20.0 },
        { f.btnAmp5, 12.5, 5.0 },
        { f.btnAmp5, 12.5, 5.0 }, // the checked one again
        { f.btnSpeed25, 25.0, 5.0 },
        { f.btnAmp10, 25.0, 10.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " mm/s, " << c.gain << " mm/mV");
        c.button->click();
        EXPECT_DOUBLE_EQ(host.controls.speed(), c.speed);
        EXPECT_DOUBLE_EQ(host.controls.gain(), c.gain);
        for (QSignalMonitorDisplay* display : { f.ecgDisplay1, f.ecgDisplay2 }) {
            EXPECT_DOUBLE_EQ(display->speed(), c.speed);
            EXPECT_DOUBLE_EQ(display->gain(), c.gain);
        }
    }
}

TEST(TTraceControls, FiltersStartOnAndReadAsTheButtonsStand)
{
    TTraceHost host;
    TTraceForm& f = host.form;
    // The form leaves the filter buttons unchecked, so constructing the controls must have
    // switched them on. The choice is read again after the clicks below.
    TFilterChoice chosen = host.controls.filters();
    EXPECT_TRUE(chosen.notch && chosen.lowPass && chosen.baseline);
    f.btnFilterNotch->click();
    f.btnFilterBaseline->click();
    chosen = host.controls.filters();
    EXPECT_FALSE(chosen.notch);
    EXPECT_TRUE(chosen.lowPass);
    EXPECT_FALSE(chosen.baseline);
}

// The resting monitor swaps its live displays for a browser at the stop.
TEST(TTraceControls, SpeedAndGainFollowTheSwappedDisplay)
{
    TTraceHost host;
    TTraceForm& f = host.form;
    auto* browser = new QSignalBrowseDisplay(&f.window);
    // Clicked before the swap, so the live displays hold 50 mm/s. That lets the end of the test
    // tell a display left alone from one that followed the later 12.5.
    f.btnSpeed50->click();
    host.controls.scaleOnly(browser);
    f.btnSpeed12->click();
    f.btnAmp20->click();
    EXPECT_DOUBLE_EQ(browser->speed(), 12.5);
    EXPECT_DOUBLE_EQ(browser->gain(), 20.0);
    for (QSignalMonitorDisplay* display : { f.ecgDisplay1, f.ecgDisplay2 }) {
        EXPECT_DOUBLE_EQ(display->speed(), 50.0) << "left as they were";
        EXPECT_DOUBLE_EQ(display->gain(), 10.0);
    }
}

TEST(TTraceControls, MenuLeadsComeFromTheSignalsChannels)
{
    TTraceHost host;
    TShortRingSignal signal(100, 1000, 3, 500);
    const char* names[] = { "I", "II", "V5" };
    for (int c = 0; c < 3; ++c)
        signal.channel(c)->setName(names[c]);
    // The channels need their names before this call, which takes the menu's leads from them.
    host.controls.setChannels(&signal);
    EXPECT_EQ(host.controls.menu()->channels(), QStringList({ "I", "II", "V5" }));
    // A null signal is allowed and empties the list of leads. The number of displays comes from
    // the constructor and stays at two.
    host.controls.setChannels(nullptr);
    EXPECT_TRUE(host.controls.menu()->channels().isEmpty()) << "a study without samples";
    EXPECT_EQ(host.controls.menu()->displayCount(), 2);
}
