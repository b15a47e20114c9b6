#include "TInputFilter.h"

#include "TFilterSetFixtures.h"
#include "TFilterTables.h"

#include <gtest/gtest.h>

using namespace TFilterSetFixtures;

TEST(TInputFilter, LowPassesTheSourceFromItsFirstSample)
{
    struct Case
    {
        int rate;
        const TFirTable* table;
    };
    const Case cases[] = {
        { 250, &TFilterTables::lowPass40Hz250 }, { 500, &TFilterTables::lowPass40Hz500 },
        { 1000, &TFilterTables::lowPass40Hz1000 },
        { 360, &TFilterTables::lowPass40Hz1000 }, // any other rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto source = makeSource(c.rate, 2);
        // Samples there before the filter is built are filtered too.
        appendWave(*source, 300, [](int ch, int) { return ch ? -800.0 : 1000.0; });
        TInputFilter filter(source.get());
        EXPECT_EQ(&filter.table(), c.table);
        appendWave(*source, 1700, [&](int ch, int i) {
            return (ch ? -800.0 : 1000.0) + 500.0 * std::sin(2 * Pi * 2 * i / c.rate);
        });
        filter.process();
        TShortRingSignal& out = *filter.output();
        EXPECT_EQ(out.length(), 2000 - c.table->count / 2);
        EXPECT_EQ(out.samplingRate(), c.rate);
        EXPECT_EQ(out.resolution(), 12);
        EXPECT_DOUBLE_EQ(out.gainMax(), 5.0);
        EXPECT_STREQ(out.channel(1)->name(), "II");
        // Output sample j is the filtered source sample j: a 2 Hz wave passes
        // in place (within the half-sample centring of an even-length table).
        const double halfSample = c.table->count % 2 ? 0.0 : 0.5;
        for (int j = 400; j < out.length(); ++j) {
            const double wave = 500.0 * std::sin(2 * Pi * 2 * (j + halfSample) / c.rate);
            ASSERT_NEAR(out.getSample(0, j), 1000.0 + wave, 5.0) << j;
            ASSERT_NEAR(out.getSample(1, j), -800.0 + wave, 5.0) << j;
        }
    }
}
