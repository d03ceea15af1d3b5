// Clicking a voice's chip switches its EQ off or on: the choice is kept by name in the
// processor's lists and reaches every channel carrying that name through the processor's timer.
#include "support/EngineAccess.h"
#include "ui/GraphTestSupport.h"

using namespace velmar::test;

class GraphChipClicks : public GraphFixture
{
protected:
    /** Paints, then clicks the middle of the slot's chip. */
    void clickChip(int slot)
    {
        paint();
        for (const auto& [chipSlot, area] : chipAreas())
            if (chipSlot == slot)
                return click(area.getCentre().toFloat());
        FAIL() << "no chip for slot " << slot;
    }

    juce::StringArray onNames() { return processor.voiceEqChoices().onNames(); }
    juce::StringArray offNames() { return processor.voiceEqChoices().offNames(); }
};

TEST_F(GraphChipClicks, TwoClicksSwitchOffThenOnAndLeaveTheNameOnlyInTheOnList)
{
    makeLive(processor, {.slot = 3, .name = "Anna", .share = 0.5f, .progress = 1.0f});
    makeLive(processor, {.slot = 8, .name = "Ben", .share = 0.5f, .progress = 1.0f});
    // Stale duplicates from an old state go too; names compare case-sensitively.
    processor.voiceEqChoices().replace({}, {"Anna", "Anna", "anna"});

    clickChip(3);
    EXPECT_EQ(engineOf(processor).eqOff[3], 1);
    EXPECT_EQ(offNames(), juce::StringArray("Anna"));
    EXPECT_EQ(onNames(), juce::StringArray("anna"));

    clickChip(3);
    EXPECT_EQ(engineOf(processor).eqOff[3], 0);
    EXPECT_EQ(offNames(), juce::StringArray());
    EXPECT_EQ(onNames(), juce::StringArray("anna", "Anna"));

    EXPECT_EQ(engineOf(processor).eqOff[8], 0); // the other voice is untouched
    EXPECT_EQ(graph.plot.dragHandle, -1);
}

TEST_F(GraphChipClicks, ATriggerChannelsFirstClickSwitchesItsEqOn)
{
    makeLive(processor, {.slot = 12, .name = "#12", .share = 1.0f});
    engineOf(processor).eqOffDefault[12] = 1;
    processor.housekeeping();
    ASSERT_EQ(engineOf(processor).eqOff[12], 1);

    clickChip(12);
    EXPECT_EQ(engineOf(processor).eqOff[12], 0);
    EXPECT_EQ(onNames(), juce::StringArray("#12"));
    EXPECT_EQ(offNames(), juce::StringArray());

    processor.housekeeping(); // the processor keeps the user's choice over the channel default
    EXPECT_EQ(engineOf(processor).eqOff[12], 0);
}

TEST_F(GraphChipClicks, ANameOnTwoChannelsSwitchesBothOnceTheProcessorTimerRuns)
{
    makeLive(processor, {.slot = 2, .name = "Anna", .share = 0.5f});
    makeLive(processor, {.slot = 5, .name = "Anna", .share = 0.5f});

    clickChip(2);
    EXPECT_EQ(engineOf(processor).eqOff[2], 1);
    EXPECT_EQ(engineOf(processor).eqOff[5], 0);
    processor.housekeeping();
    EXPECT_EQ(engineOf(processor).eqOff[5], 1);

    clickChip(5);
    processor.housekeeping();
    EXPECT_EQ(engineOf(processor).eqOff[2], 0);
    EXPECT_EQ(engineOf(processor).eqOff[5], 0);
    EXPECT_EQ(onNames(), juce::StringArray("Anna"));
}

TEST_F(GraphChipClicks, ATornNameIsDrawnAndRememberedRepaired)
{
    // Read while the audio thread renames the slot, a name can hold half a character; JUCE's
    // one-argument UTF-8 decoder would run past its end.
    const std::string torn = "\xe0" + std::string(46, 'X');
    makeLive(processor, {.slot = 2, .name = torn.c_str(), .share = 1.0f, .progress = 1.0f});
    clickChip(2);
    EXPECT_EQ(offNames(), juce::StringArray("?" + juce::String::repeatedString("X", 46)));
}

TEST_F(GraphChipClicks, TheWholeBusSlotSwitchesLikeAnyVoice)
{
    makeLive(processor, {.slot = velmar::kWholeBusSlot, .name = "#bus", .share = 1.0f});
    clickChip(velmar::kWholeBusSlot);
    EXPECT_EQ(engineOf(processor).eqOff[velmar::kWholeBusSlot], 1);
    EXPECT_EQ(offNames(), juce::StringArray("#bus"));
}

TEST_F(GraphChipClicks, ClicksOutsideEveryChipAndHandleChangeNothing)
{
    makeLive(processor, {.slot = 0, .name = "#0", .share = 0.5f});
    makeLive(processor, {.slot = 1, .name = "#1", .share = 0.5f});
    paint();
    const auto first = chipAreas().at(0).second;

    const juce::Point<float> misses[] = {
        {xAt(40) + 9, 100},                                                                  // 9 px off a handle
        {static_cast<float>(first.getRight()), static_cast<float>(first.getCentreY())},       // the gap
        {static_cast<float>(first.getX()), static_cast<float>(first.getBottom())},            // below, exclusive
        {static_cast<float>(first.getX()) - 1, static_cast<float>(first.getY())},             // left of it
    };
    for (const auto& at : misses)
        click(at);

    EXPECT_EQ(engineOf(processor).eqOff[0], 0);
    EXPECT_EQ(engineOf(processor).eqOff[1], 0);
    EXPECT_TRUE(onNames().isEmpty());
    EXPECT_TRUE(offNames().isEmpty());
    EXPECT_EQ(graph.plot.dragHandle, -1);

    // The chip's top-left corner is inside.
    click(first.getPosition().toFloat());
    EXPECT_EQ(engineOf(processor).eqOff[0], 1);
}

TEST_F(GraphChipClicks, OnlyTheFirstChipHitCountsAndAnUnknownSlotIsIgnored)
{
    makeLive(processor, {.slot = 4, .name = "Cleo", .share = 1.0f});
    const juce::Rectangle<int> area(100, 250, 50, 40);
    const auto inRow = area - graph.chips.getPosition();
    graph.chips.chipAreas = {{99, inRow}, {-1, inRow}};
    click(area.getCentre().toFloat());
    EXPECT_TRUE(offNames().isEmpty());

    graph.chips.chipAreas = {{4, inRow}, {4, inRow}};
    click(area.getCentre().toFloat());
    EXPECT_EQ(engineOf(processor).eqOff[4], 1); // once, not twice
    EXPECT_EQ(offNames(), juce::StringArray("Cleo"));
}
