/*
 * Feeds texts to the decimal reader and checks three results for each: whether it is a number, its
 * value, and the normalised text.
 */
#include "TDecimalText.h"

#include <gtest/gtest.h>

TEST(TDecimalText, ReadsPointOrCommaAndRefusesTheRest)
{
    struct Case
    {
        const char* text;
        bool number;
        double value;
        // Accepted texts come back trimmed and with a point for the comma; refused ones stay as
        // typed, so "2,5,1" keeps both commas.
        const char* normalised;
    };
    const Case cases[] = {
        { "70", true, 70.0, "70" },
        { "70.5", true, 70.5, "70.5" },
        { "2,5", true, 2.5, "2.5" },
        { " 175,0 ", true, 175.0, "175.0" },
        { ",5", true, 0.5, ".5" },
        { "5,", true, 5.0, "5." },
        { "-3", true, -3.0, "-3" },
        { "70kg", false, 0.0, "70kg" },
        { "1,000.5", false, 0.0, "1,000.5" },
        { "2,5,1", false, 0.0, "2,5,1" },
        { "1e3", false, 0.0, "1e3" },
        { "inf", false, 0.0, "inf" },
        { "abc", false, 0.0, "abc" },
        { ",", false, 0.0, "," },
        { "", false, 0.0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value shows that a refused text leaves the caller's variable untouched.
        double value = -1.0;
        EXPECT_EQ(TDecimalText::parse(c.text, value), c.number);
        EXPECT_DOUBLE_EQ(value, c.number ? c.value : -1.0);
        EXPECT_EQ(TDecimalText::normalised(c.text).toStdString(), c.normalised);
    }
}
