// qm::ShareMeter: ballistics by key, bad values, the bar geometry for any count, and the colours.
#include "framework/FrameworkTestSupport.h"

#include "qm/Palette.h"
#include "qm/ShareMeter.h"

#include <cmath>
#include <limits>

namespace
{
using Bar = qm::ShareMeter::Bar;

// The source lambda captures bars by reference, so assigning a new vector is all it takes to
// change what the next refresh() reads. Each refresh() is one step of the ballistics.
TEST(ShareMeter, BarsRiseAtOnceFallLikeTheOtherMetersAndKeepTheirLevelByKey)
{
    qm::ShareMeter meter;
    std::vector<Bar> bars{{7, "Ana", 0.9f, true}};
    meter.source = [&] { return bars; };
    meter.refresh();
    ASSERT_EQ(meter.size(), 1u);
    EXPECT_FLOAT_EQ(meter.level(0), 0.9f);

    // Another channel joins in front of it while it falls silent: it keeps its own ballistics.
    bars = {{2, "Ben", 0.5f, false}, {7, "Ana", 0.0f, true}};
    meter.refresh();
    ASSERT_EQ(meter.size(), 2u);
    EXPECT_EQ(meter.bar(0).label, "Ben");
    EXPECT_FLOAT_EQ(meter.level(0), 0.5f);
    // Key 7 held 0.9 at index 0 and now sits at index 1 with value 0, so one step of fall gives
    // 0.8 * 0.9 = 0.72. A level kept by index would have left the 0.9 with Ben.
    EXPECT_FLOAT_EQ(meter.level(1), 0.8f * 0.9f);
    meter.refresh();
    EXPECT_FLOAT_EQ(meter.level(1), 0.8f * 0.8f * 0.9f);

    // A bar that left and came back starts again.
    bars = {{2, "Ben", 0.5f, false}};
    // This refresh has to run while key 7 is absent, because that is when its level is dropped. A
    // level held over the gap would show up below as 0.8 * 0.576, about 0.46, instead of 0.
    meter.refresh();
    bars = {{2, "Ben", 0.5f, false}, {7, "Ana", 0.0f, true}};
    meter.refresh();
    EXPECT_FLOAT_EQ(meter.level(1), 0.0f);
}

TEST(ShareMeter, ValuesOutsideZeroToOneAndNaNAreClamped)
{
    qm::ShareMeter meter;
    meter.source = [] {
        return std::vector<Bar>{{0, "low", -0.5f}, {1, "high", 3.0f}, {2, "nan", std::numeric_limits<float>::quiet_NaN()},
                                {3, "inf", std::numeric_limits<float>::infinity()}};
    };
    meter.refresh();
    EXPECT_EQ(meter.level(0), 0.0f);
    EXPECT_EQ(meter.level(1), 1.0f);
    EXPECT_EQ(meter.level(2), 0.0f);
    EXPECT_EQ(meter.level(3), 1.0f);
    // The stored value is cleaned too, not just the level drawn from it. NaN equals nothing, so
    // this would fail if it were still there.
    EXPECT_EQ(meter.bar(2).value, 0.0f);
}

TEST(ShareMeter, BarsStayInsideTheMeterSideBySideForAnyCount)
{
    for (const int width : {120, 640})
    {
        // The extremes matter: 64 bars in 120 pixels leave under 2 pixels each, which tests the
        // minimum width, while one bar in 640 tests kMaxBarWidth.
        for (const int count : {1, 3, 16, 64})
        {
            qm::ShareMeter meter;
            meter.setBounds(0, 0, width, 150);
            meter.source = [count] {
                std::vector<Bar> bars;
                for (int i = 0; i < count; ++i)
                    bars.push_back({i, "Mic " + juce::String(i + 1), 0.5f});
                return bars;
            };
            meter.refresh();
            for (size_t i = 0; i < meter.size(); ++i)
            {
                const auto area = meter.barArea(i);
                SCOPED_TRACE(juce::String(count) + " bars in " + juce::String(width) + ": bar " + juce::String(i));
                EXPECT_GE(area.getWidth(), 1);
                EXPECT_LE(area.getWidth(), qm::ShareMeter::kMaxBarWidth);
                EXPECT_GT(area.getHeight(), 0);
                EXPECT_TRUE(meter.getLocalBounds().contains(area)) << area.toString();
                if (i > 0)
                {
                    // getRight() is the first column past the bar, so equal values mean bars that
                    // touch without overlapping.
                    EXPECT_GE(area.getX(), meter.barArea(i - 1).getRight()) << "bars overlap";
                }
            }
        }
    }
}

TEST(ShareMeter, TheHighlightedBarIsDrawnInTheAccentColourAndTheOthersNot)
{
    qm::ShareMeter meter;
    meter.setBounds(0, 0, 300, 150);
    meter.caption = "Share";
    // Ana and Ben share the value 0.6, so only the flag can make their colours differ.
    meter.source = [] { return std::vector<Bar>{{0, "Ana", 0.6f, true}, {1, "Ben", 0.6f, false}, {2, "Cy", 0.0f}}; };
    meter.refresh();
    const auto image = qmtest::snapshot(meter, "share-meter");
    const auto lowIn = [&](size_t i) {
        const auto area = meter.barArea(i);
        // Six pixels above the bottom edge is low enough to be filled at 0.6, yet shows the bare
        // panel at 0.
        return image.getPixelAt(area.getCentreX(), area.getBottom() - 6);
    };
    EXPECT_EQ(lowIn(0), qm::kCyan);
    EXPECT_NE(lowIn(1), qm::kCyan);
    EXPECT_GT(lowIn(1).getBlue(), lowIn(1).getRed()) << "a filled share";
    EXPECT_EQ(lowIn(2), qm::kPanel) << "an empty share";
}
} // namespace
