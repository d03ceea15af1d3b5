// What a host sees of a plug-in's parameters and its shared answers, checked against values
// written out by hand from what the plug-in promises, never against its own table.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

namespace testsupport
{
struct ExpectedParameter
{
    enum Kind
    {
        number,
        choice,
        toggle,
    };

    const char* id;
    const char* name;
    Kind kind;
    float start, end, step, skew, defaultValue;
    const char* unit;
    juce::StringArray choices;
};

/** Every parameter in host order, with its id, version, name, unit, range, default and kind. */
inline void expectHostLayout(juce::AudioProcessor& processor, const std::vector<ExpectedParameter>& expected)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), e.id);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        EXPECT_EQ(ranged->getName(64), e.name);
        EXPECT_EQ(ranged->getLabel(), e.unit);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.start);
        EXPECT_FLOAT_EQ(range.end, e.end);
        EXPECT_FLOAT_EQ(range.interval, e.step);
        EXPECT_FLOAT_EQ(range.skew, e.skew);
        EXPECT_FALSE(range.symmetricSkew);
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.defaultValue);
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getValue()), e.defaultValue);

        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
        EXPECT_EQ(choice != nullptr, e.kind == ExpectedParameter::choice);
        if (choice != nullptr)
        {
            EXPECT_EQ(choice->choices, e.choices);
        }
        EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr, e.kind == ExpectedParameter::toggle);
    }
}

/** The answers every Quillmoor plug-in gives alike: one program named "Default", no tail, no
    MIDI, a window. */
inline void expectSharedHostAnswers(juce::AudioProcessor& processor, const juce::String& name)
{
    EXPECT_EQ(processor.getName(), name);
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    processor.setCurrentProgram(5);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    processor.changeProgramName(0, "x");
    EXPECT_EQ(processor.getProgramName(0), "Default");
}
} // namespace testsupport
