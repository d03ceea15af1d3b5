// The tools' one number reader: the whole text must be a finite number.
#include "common/Numbers.h"

#include <gtest/gtest.h>

// Runs parseNumber over a table of texts and compares its verdict and, where a text is accepted,
// the value it wrote.
TEST(ToolNumbers, TakesOnlyAWholeFiniteNumber)
{
    struct Case
    {
        const char* text;
        bool accepted;
        double value;
    };
    // The last text is well formed but too large for a double, so it is refused as inf is.
    const Case cases[] = {
        {"0.25", true, 0.25}, {"-3", true, -3.0}, {"1e3", true, 1000.0}, {"", false, 0.0},
        {"12 s", false, 0.0}, {"x1", false, 0.0}, {"nan", false, 0.0},  {"inf", false, 0.0},
        {"1e999", false, 0.0},
    };
    for (const auto& c : cases)
    {
        double value = 0.0;
        EXPECT_EQ(velmartools::parseNumber(c.text, value), c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
