#include "TMonitorPainter.h"

#include "TAverageBeatView.h"
#include "TDisplaySources.h"
#include "TDisplayTestKit.h"
#include "TEcgPaper.h"

#include <QImage>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Each lead's ST level, at the same measuring points.
class TLeadLevels : public TStMeasureSource
{
public:
    double levels[16] = {};
    bool stMeasurement(int channel, int* isoPos, int* jPos, int* stPos, double* stLevel) override
    {
        *isoPos = 100;
        *jPos = 250;
        *stPos = 290;
        *stLevel = levels[channel];
        return true;
    }
};

} // namespace

// The panel's extent, the rightmost column a redraw of the panel covers,
// reaches as far as the texts drawn there. Beside an inverted lead (aVR in the
// hexaxial order) the text drawn is the negated level, so the extent is that
// of the same text beside an upright lead, and not that of the level's own
// text, which is narrower or wider by the difference of "+" and "-".
TEST(TMonitorPainter, PanelExtentFollowsTheNegatedLevelBesideAnInvertedLead)
{
    auto signal = makeRing(6, 500);
    TTestAverage average(signal.get(), 500);
    average.m_beatCount = 4;
    TAverageBeatViewOf<TTestAverage> view(&average);
    const TDisplayColorMap colors;
    const int offsets[16] = {};
    const std::vector<int> hexaxial = { 4, 0, 3, 1, 5, 2 };
    const QImage device(960, 400, QImage::Format_RGB32);
    const TEcgGeometry g = ecgGeometry(device.size(), 254, 25.0, 1.0);
    // aVR at level, the other leads at 0 (no text): the extent, and the texts drawn.
    auto panel = [&](double level, bool invert, std::vector<QString>& texts) {
        TLeadLevels st;
        st.levels[3] = level;
        bool inverted[16] = {};
        inverted[3] = invert;
        TMonitorScene s;
        s.signal = signal.get();
        s.average = &view;
        s.stMeasure = &st;
        s.averageVisible = true;
        s.inverted = inverted;
        s.offsets = offsets;
        s.colors = &colors;
        TMonitorPainter painter;
        TPanelStrokes strokes;
        painter.panelStrokes(g, hexaxial, s, &device, strokes);
        texts = strokes.texts;
        return painter.panelExtent(g, hexaxial, s, &device);
    };
    struct Case
    {
        double level; // mV
        const char* drawn; // beside "-aVR"
        const char* own; // the level's own text
    };
    const Case cases[] = { { -1.23, "+12.3", "-12.3" }, { 1.23, "-12.3", "+12.3" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::vector<QString> texts;
        const int inverted = panel(c.level, true, texts);
        ASSERT_EQ(texts, std::vector<QString> { c.drawn });
        const int upright = panel(-c.level, false, texts);
        ASSERT_EQ(texts, std::vector<QString> { c.drawn });
        const int own = panel(c.level, false, texts);
        ASSERT_EQ(texts, std::vector<QString> { c.own });
        ASSERT_NE(own, upright) << "the two texts reach equally far: the case shows nothing";
        EXPECT_EQ(inverted, upright);
    }
}
