// The processor as the host sees it: parameters, layouts, programs, the reset handshake and the
// per-voice EQ-off flags kept by the timer.
#include "Processor.h"
#include "support/EngineAccess.h"
#include "support/HostLayoutCheck.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::ExpectedParameter;

const std::vector<ExpectedParameter>& expectedParameters()
{
    constexpr auto number = ExpectedParameter::number, choice = ExpectedParameter::choice;
    // Row order is part of the check. Counting from 0, "reset" is row 7, the index that the
    // listener in the reset test below looks for. The table is static, so the returned reference
    // stays valid after the call.
    static const std::vector<ExpectedParameter> table{
        {"bypass", "Bypass", choice, 0, 1, 1, 1, 0, "", {"Active", "Bypass"}},
        {"group", "Group", choice, 0, 3, 1, 1, 0, "", {"A", "B", "C", "D"}},
        {"amount", "Amount", number, 0, 100, 1, 1, 100, "%", {}},
        {"tol", "Tolerance", number, 0, 100, 1, 1, 50, "%", {}},
        {"speed", "Speed", number, 1, 20, 0.1f, 0.5f, 8, "s", {}},
        {"boost", "Max Boost", number, 0, 18, 0.1f, 1, 12, "dB", {}},
        {"cut", "Max Cut", number, 0, 18, 0.1f, 1, 12, "dB", {}},
        {"reset", "Reset", choice, 0, 1, 1, 1, 0, "", {"Reset", "Resetting"}},
        {"flo", "Low Limit", number, 40, 1000, 1, 0.4f, 40, "Hz", {}},
        {"fhi", "High Limit", number, 1000, 20000, 10, 0.4f, 20000, "Hz", {}},
    };
    return table;
}

float rawValue(velmar::VelmarProcessor& p, const char* id)
{
    // Gives the value in the parameter's own unit, not scaled to 0..1. The id must exist, because
    // JUCE returns a null pointer for an unknown one and it is dereferenced here.
    return p.state.getRawParameterValue(id)->load();
}

void setRaw(velmar::VelmarProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameter(id);
    // JUCE expects a value from 0 to 1 here, so the plain value is converted first. Listeners are
    // told of the change, which the reset test counts.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
} // namespace

TEST(ProcessorShell, ParametersInHostOrderWithTheirPromisedValues)
{
    velmar::VelmarProcessor processor;
    testsupport::expectHostLayout(processor, expectedParameters());
    for (const auto& e : expectedParameters())
        EXPECT_FLOAT_EQ(rawValue(processor, e.id), e.defaultValue) << e.id;
}

TEST(ProcessorShell, ValueTextsFollowTheStep)
{
    velmar::VelmarProcessor processor;
    EXPECT_EQ(processor.parameter("amount")->getCurrentValueAsText(), "100");
    // A step of 0.1 shows one decimal, so 8 reads "8.0", while steps of 1 and 10 show none, as in
    // "100" and "20000". A choice shows its name instead of its index.
    EXPECT_EQ(processor.parameter("speed")->getCurrentValueAsText(), "8.0");
    EXPECT_EQ(processor.parameter("boost")->getCurrentValueAsText(), "12.0");
    EXPECT_EQ(processor.parameter("fhi")->getCurrentValueAsText(), "20000");
    EXPECT_EQ(processor.parameter("bypass")->getCurrentValueAsText(), "Active");
}

TEST(ProcessorShell, HostAnswers)
{
    velmar::VelmarProcessor processor;
    testsupport::expectSharedHostAnswers(processor, "QM Velmar");

    EXPECT_EQ(processor.getBusCount(true), 1);
    EXPECT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 2);
    // The host's bypass is the plug-in's own, which glides; its saved id stays "bypass".
    EXPECT_EQ(processor.getBypassParameter(), processor.parameter("bypass"));
}

TEST(ProcessorShell, MonoOrStereoOnEitherSide)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Each side must be mono or stereo, and the two may differ. Three channels or a disabled bus
    // are refused, even when only one side is disabled.
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), true}, // Ardour's request for a mono track, refused when applied
        {Set::mono(), Set::stereo(), true},
        {Set::createLCR(), Set::createLCR(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::stereo(), Set::disabled(), false},
        {Set::disabled(), Set::disabled(), false},
    };
    velmar::VelmarProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        // This only asks about a layout and does not apply it, so one processor can answer every
        // case.
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // No output bus at all is a different case from a disabled one: here the list of outputs is
    // empty instead of holding an empty channel set.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add(Set::stereo());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(noOutput));
}

TEST(ProcessorShell, TimerReturnsResetOnlyAfterTheAudioThreadPerformedIt)
{
    velmar::VelmarProcessor processor;
    struct Counter : juce::AudioProcessorListener
    {
        int resetChanges = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
        {
            // Index 7 is the position of "reset" in the host's order; adding or moving a parameter
            // before it means changing this number too.
            resetChanges += index == 7 ? 1 : 0;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;
    processor.addListener(&counter);

    setRaw(processor, "reset", 1.0f);
    EXPECT_EQ(counter.resetChanges, 1);
    // Called directly in place of the timer. resetDone is still 0, so the request must stay up, or
    // the audio thread could miss it.
    processor.housekeeping(); // the audio thread has not acted yet
    EXPECT_FLOAT_EQ(rawValue(processor, "reset"), 1.0f);

    engineOf(processor).resetDone.store(1); // what processBlock does after a reset
    processor.housekeeping();
    EXPECT_FLOAT_EQ(rawValue(processor, "reset"), 0.0f);
    // The first change was the request and the second is its return to 0, so the host hears of
    // both.
    EXPECT_EQ(counter.resetChanges, 2);
    // The flag is used up along with the request. Left at 1, it would let housekeeping cancel the
    // next reset before the audio thread had performed it.
    EXPECT_EQ(engineOf(processor).resetDone.load(), 0);
    // The counter is declared after the processor and so is destroyed first; without this the
    // processor would be left with a dangling listener.
    processor.removeListener(&counter);
}

TEST(ProcessorShell, EqOffFlagsFollowTheNameListsWithOffWinning)
{
    velmar::VelmarProcessor processor;
    const char* names[] = {"Alice", "Bob", "Carol", "Dave"};
    for (int slot = 0; slot < 4; ++slot)
    {
        engineOf(processor).profiles[slot].name.assign(names[slot]);
        // Housekeeping updates the flags of active slots only, so a name alone would not be
        // enough.
        engineOf(processor).slotStatus[slot].active = 1;
    }
    engineOf(processor).eqOffDefault[2] = 1; // Carol's channel asks for the EQ off by default
    engineOf(processor).eqOffDefault[3] = 1;
    // Alice in both lists: off wins. Dave is forced on over the channel default.
    processor.voiceEqChoices().replace({"Alice"}, {"Alice", "Dave"});

    engineOf(processor).profiles[5].name.assign("Alice"); // inactive slots keep their flag
    // The name in this slot is on the off list, so an update would turn the flag to 1; finding 0
    // afterwards shows that the slot was skipped.
    engineOf(processor).eqOff[5] = 0;

    engineOf(processor).profiles[velmar::kWholeBusSlot].name.assign("#bus");
    engineOf(processor).slotStatus[velmar::kWholeBusSlot].active = 1;
    // Starts at 1, so the 0 expected below has to be written by housekeeping.
    engineOf(processor).eqOff[velmar::kWholeBusSlot] = 1;

    processor.housekeeping();
    // Alice is on both lists and gets 1. Bob is on neither and has no channel default, so 0. Carol
    // is on neither and takes her channel's default of 1. Dave's place on the on list beats his
    // default, so 0.
    EXPECT_EQ(engineOf(processor).eqOff[0].load(), 1);
    EXPECT_EQ(engineOf(processor).eqOff[1].load(), 0);
    EXPECT_EQ(engineOf(processor).eqOff[2].load(), 1);
    EXPECT_EQ(engineOf(processor).eqOff[3].load(), 0);
    EXPECT_EQ(engineOf(processor).eqOff[5].load(), 0);
    EXPECT_EQ(engineOf(processor).eqOff[velmar::kWholeBusSlot].load(), 0);

    // The whole-bus voice follows the lists by its name like the others: adding "#bus" to the off
    // names turns its flag from 0 to 1.
    processor.voiceEqChoices().replace({"Alice", "#bus"}, {"Alice", "Dave"});
    processor.housekeeping();
    EXPECT_EQ(engineOf(processor).eqOff[velmar::kWholeBusSlot].load(), 1);
}
