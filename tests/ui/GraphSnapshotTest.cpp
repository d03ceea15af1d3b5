// Renders the graph idle and with live voices into PNGs for a person to look at, and probes the
// pictures for what must be there whatever the fonts.
#include "support/EngineAccess.h"
#include "ui/GraphTestSupport.h"

#include "qm/Palette.h"

using namespace velmar::test;

namespace
{
// A gentle speech correction: a little low shelf, a dip in the boxy region, presence lift.
constexpr std::array<float, velmar::kNumFilters> kAppliedCurve{2.5f, 1.5f, -1.0f, -3.0f, -2.0f, 0.5f,
                                                               1.5f, 3.5f,  2.5f,  1.0f,  -1.5f};

/** Three voices: a dominant one still learning while it talks, a matched one with its pitch and
    a curve of its own, and one whose EQ the user switched off. */
void liveScene(velmar::VelmarProcessor& processor)
{
    makeLive(processor, {.slot = 0,
                         .name = "#0",
                         .share = 0.62f,
                         .progress = 0.37f,
                         .gains = {3.0f, 2.0f, -1.5f, -4.0f, -2.5f, 0.5f, 2.0f, 4.5f, 3.0f, 1.0f, -2.0f}});
    makeLive(processor, {.slot = 3,
                         .name = "Anna Lindqvist",
                         .share = 0.26f,
                         .progress = 1.0f,
                         .pitchHz = 142.7f,
                         .gains = {-6.0f, -4.0f, 2.0f, 5.0f, 3.0f, -2.0f, -3.0f, 6.0f, 8.0f, 4.0f, 2.0f}});
    makeLive(processor, {.slot = 7,
                         .name = "#7",
                         .share = 0.12f,
                         .progress = 1.0f,
                         .pitchHz = 98.0f,
                         .gains = {8.0f, 6.0f, 4.0f, 0.0f, -6.0f, -8.0f, 0.0f, 2.0f, 4.0f, 6.0f, 8.0f}});
    engineOf(processor).eqOff[7] = 1;
    engineOf(processor).dominantSlot = 0;
    engineOf(processor).triggered = 1;
    setApplied(processor, kAppliedCurve);
    setParameter(processor, "flo", 120.0f);
}
} // namespace

TEST_F(GraphFixture, SnapshotIdle)
{
    const auto image = paint();
    EXPECT_TRUE(savePng(image, "graph-idle.png").existsAsFile());
    // The flat applied curve lies on the 0 dB line.
    EXPECT_TRUE(coloursNear(image.getPixelAt(juce::roundToInt(xAt(300.0)), static_cast<int>(yAt(0.0))), qm::kCyan, 2));
}

TEST_F(GraphFixture, SnapshotLiveVoices)
{
    liveScene(processor);
    const auto image = paint();
    EXPECT_TRUE(savePng(image, "graph-live.png").existsAsFile());
    ASSERT_EQ(chipAreas().size(), 3u);

    // The applied curve is drawn in opaque cyan near its presence peak (2.5 kHz section), where
    // the 2.2 px stroke runs flat enough to cover at least one whole pixel of the column.
    const int x = juce::roundToInt(xAt(2500.0)) + 2;
    int cyanPixels = 0;
    for (int y = static_cast<int>(graph.plot.plotArea.getY()); y < static_cast<int>(graph.plot.plotArea.getBottom()); ++y)
        cyanPixels += coloursNear(image.getPixelAt(x, y), qm::kCyan, 8) ? 1 : 0;
    EXPECT_GE(cyanPixels, 1);

    // The low limit at 120 Hz shades the plot left of its handle.
    const int row = static_cast<int>(yAt(-9.0));
    const auto left = image.getPixelAt(juce::roundToInt(xAt(60.0)), row);
    const auto right = image.getPixelAt(juce::roundToInt(xAt(160.0)), row);
    EXPECT_LT(left.getBrightness(), right.getBrightness());
}

TEST_F(GraphFixture, SnapshotDraggingAndCrowded)
{
    // Sixteen microphones, one talking, the high limit under the mouse at 8 kHz, bypassed.
    for (int slot = 0; slot < 16; ++slot)
    {
        const auto channelName = "#" + juce::String(slot);
        makeLive(processor, {.slot = slot,
                             .name = slot == 5 ? "Moderator" : channelName.toRawUTF8(),
                             .share = slot == 5 ? 0.7f : 0.02f,
                             .progress = slot * 0.07f,
                             .pitchHz = 110.0f + slot * 9.0f,
                             .gains = {2.0f, 1.0f, 0.0f, -2.0f, -1.0f, 0.0f, 1.0f, 3.0f, 2.0f, 1.0f, 0.0f}});
    }
    engineOf(processor).eqOffDefault[9] = 1;
    engineOf(processor).dominantSlot = 5;
    engineOf(processor).triggered = 1;
    setApplied(processor, kAppliedCurve);
    setParameter(processor, "fhi", 8000.0f);
    setParameter(processor, "bypass", 1.0f);
    graph.plot.dragHandle = 1;

    const auto image = paint();
    EXPECT_TRUE(savePng(image, "graph-crowded.png").existsAsFile());
    EXPECT_EQ(chipAreas().size(), 16u);
}
