// Loading a state safely: documents that would hang JUCE's parser, values that are not numbers,
// loads that interleave with audio blocks, and states too large to be real.
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/Signals.h"
#include "support/StateBlocks.h"
#include "support/WrappedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace statesupport;
using testsupport::Harness;
using testsupport::wrapText;

namespace
{
std::optional<velmar::DecodedState> decode(const juce::MemoryBlock& block)
{
    return velmar::decodeState(block.getData(), static_cast<int>(block.getSize()));
}

/** A fresh processor's state with one parameter's value replaced by the given text. */
juce::MemoryBlock stateWithValue(const char* id, const char* valueText)
{
    velmar::VelmarProcessor source;
    auto xml = xmlOf(save(source));
    for (auto* element : xml->getChildWithTagNameIterator("PARAM"))
        if (element->getStringAttribute("id") == id)
            element->setAttribute("value", valueText);
    return wrapText(xml->toString(juce::XmlElement::TextFormat().singleLine()).toStdString());
}

float defaultOf(velmar::VelmarProcessor& p, const char* id)
{
    auto* parameter = p.parameter(id);
    return parameter->convertFrom0to1(parameter->getDefaultValue());
}

/** The whole-bus voice, learned long enough to be saved, with a curve far from flat. */
juce::MemoryBlock stateWithALearnedVoice()
{
    Harness h;
    h.run(testsignals::noise(0.3f, 48000 * 6));
    EXPECT_GE(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 20);
    return save(h.processor);
}

bool savedHasVoice(velmar::VelmarProcessor& p, const char* name)
{
    const auto xml = xmlOf(save(p));
    if (auto* voices = xml->getChildByName("voices"))
        for (auto* voice : voices->getChildIterator())
            if (voice->getStringAttribute("name") == name && voice->getIntAttribute("n") >= 20)
                return true;
    return false;
}

const char* const kIds[] = {"bypass", "group", "amount", "tol", "speed", "boost", "cut", "reset", "flo", "fhi"};
} // namespace

TEST(StateDocument, WellFormedStatesLoadAndMalformedOnesChangeNothing)
{
    // The first made JUCE 7's parser loop for ever (text, a processing instruction, text); the
    // others are spellings a hand-edited project may hold.
    const char* const accepted[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?><QMVelmar eqOff="Ana">a<?x?>b</QMVelmar>)",
        R"(<!-- kept by hand --><qmvelmar eqOff='Ana'><![CDATA[x]]><PARAM value="55" id="amount"/></qmvelmar>)",
    };
    for (const char* text : accepted)
    {
        SCOPED_TRACE(text);
        velmar::VelmarProcessor processor;
        load(processor, wrapText(text));
        EXPECT_EQ(engineOf(processor).stateLoaded.load(), 1);
        EXPECT_EQ(processor.voiceEqChoices().offNames(), juce::StringArray({"Ana"}));
    }

    const char* const refused[] = {
        R"(<?xml version="1.0"?><!DOCTYPE QMVelmar [<!ENTITY e "x">]><QMVelmar eqOff="&e;"/>)",
        R"(<QMVelmar eqOff="&e;"/>)",
        R"(<QMVelmar eqOff="Ana"><PARAM id="amount" value="55"/>)",
        R"(<QMVelmar eqOff="Ana"></QMVelmaR>)",
        R"(<?xml version="1.0")",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode(wrapText(text)).has_value());
        velmar::VelmarProcessor processor;
        processor.voiceEqChoices().replace({"Keep"}, {});
        load(processor, wrapText(text));
        EXPECT_EQ(engineOf(processor).stateLoaded.load(), 0);
        EXPECT_EQ(processor.voiceEqChoices().offNames(), juce::StringArray({"Keep"}));
        EXPECT_EQ(raw(processor, "amount"), defaultOf(processor, "amount"));
    }

    // Every reference our writer uses still reads.
    const auto decoded = decode(wrapText(
        R"(<?xml version="1.0" encoding="UTF-8"?><QMVelmar eqOff="A&amp;B&#10;&lt;C&gt;&#x41;&quot;&apos;"/>)"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->eqOffNames, juce::StringArray({"A&B", "<C>A\"'"}));
}

// 40,000 nested elements overflowed the stack in JUCE's parser, and below that a value tree took
// quadratic time to build; unknown elements were kept and cost every later save too.
TEST(StateDocument, DeepOrUnknownElementsAreNeitherWalkedNorKept)
{
    std::string nested = "<QMVelmar eqOff=\"Ana\">";
    for (int i = 0; i < 40000; ++i)
        nested += "<a>";
    velmar::VelmarProcessor processor;
    processor.voiceEqChoices().replace({"Keep"}, {});
    load(processor, wrapText(nested));
    EXPECT_EQ(engineOf(processor).stateLoaded.load(), 0);
    EXPECT_EQ(processor.voiceEqChoices().offNames(), juce::StringArray({"Keep"}));

    load(processor, wrapText(R"(<QMVelmar><extra><deeper note="x"/></extra><PARAM id="amount" value="55"/></QMVelmar>)"));
    EXPECT_EQ(raw(processor, "amount"), 55.0f);
    const auto again = xmlOf(save(processor));
    EXPECT_EQ(again->getChildByName("extra"), nullptr) << "an unknown element is not saved again";
}

// Parameters come from PARAM elements only, and their numbers are read by our reader: a foreign
// element's id once reached JUCE's number reader, whose exponent overflowed.
TEST(StateDocument, ParametersComeFromParamElementsOnlyWithTheirNumbersReadSafely)
{
    velmar::VelmarProcessor processor;
    load(processor, wrapText(R"(<QMVelmar><X id="tol" value="1e4294967301"/><voices/></QMVelmar>)"));
    EXPECT_EQ(engineOf(processor).stateLoaded.load(), 1);
    EXPECT_EQ(raw(processor, "tol"), defaultOf(processor, "tol"));

    // Too small for a double is zero, not infinity: the value is kept, and so is a voice band.
    std::string bands = "1e-400";
    for (int b = 1; b < velmar::kNumBands; ++b)
        bands += " -20";
    const auto text = R"(<QMVelmar><PARAM id="tol" value="1e-400"/><voices><voice name="Ana" n="50" f0="7" s=")" + bands
                    + R"("/></voices></QMVelmar>)";
    const auto decoded = decode(wrapText(text));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->voices.size(), 1u);
    EXPECT_EQ(decoded->voices[0].spectrum[0], 1.0f);
    load(processor, wrapText(text));
    EXPECT_EQ(raw(processor, "tol"), 0.0f);
}

TEST(StateDocument, NonFiniteValuesInAProjectTakeTheDefaultAndAreNotSavedAgain)
{
    for (const char* id : kIds)
        for (const char* text : {"nan", "inf", "-inf", "NaN"})
        {
            SCOPED_TRACE(std::string(id) + "=" + text);
            velmar::VelmarProcessor processor;
            load(processor, stateWithValue(id, text));
            ASSERT_EQ(engineOf(processor).stateLoaded.load(), 1);
            const float value = raw(processor, id);
            EXPECT_TRUE(std::isfinite(value));
            EXPECT_EQ(value, std::string(id) == "reset" ? 0.0f : defaultOf(processor, id));
            const auto again = xmlOf(save(processor))->toString();
            EXPECT_FALSE(again.containsIgnoreCase("nan") || again.containsIgnoreCase("inf"));
        }
}

// Every numeric field of a state is read by our own number reader; a long run of digits once
// overflowed a signed integer in JUCE's.
TEST(StateDocument, NumbersInEveryFieldAreReadWithoutJucesReader)
{
    const std::string fortyDigits(40, '7');

    // A voice per field holding a long digit run or a non-number, and a parameter holding one.
    auto voice = [](const std::string& name, const std::string& n, const std::string& f0, const std::string& band0) {
        std::string s = band0;
        for (int b = 1; b < velmar::kNumBands; ++b)
            s += " -20";
        return "<voice name=\"" + name + "\" n=\"" + n + "\" f0=\"" + f0 + "\" s=\"" + s + "\"/>";
    };
    const std::string text = "<QMVelmar><PARAM id=\"amount\" value=\"" + fortyDigits + "\"/><voices>"
                           + voice("digits", fortyDigits, "5." + fortyDigits, "-" + fortyDigits)
                           + voice("nanBand", "50", "5", "nan") + voice("infPitch", "50", "inf", "-20")
                           + voice("negative", "-5", "5", "-20") + "</voices></QMVelmar>";
    const auto decoded = decode(wrapText(text));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(static_cast<double>(decoded->parameters.getChildWithProperty("id", "amount")["value"]), 7.7777777777777777e39);
    ASSERT_EQ(decoded->voices.size(), 2u) << "voices holding a NaN or an infinite pitch are left out";
    EXPECT_STREQ(decoded->voices[0].name, "digits");
    EXPECT_EQ(decoded->voices[0].n, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(decoded->voices[0].spectrum[0], 0.0f);
    EXPECT_FLOAT_EQ(decoded->voices[0].logPitch, 5.7777777f);
    EXPECT_STREQ(decoded->voices[1].name, "negative");
    EXPECT_EQ(decoded->voices[1].n, 0);

    velmar::VelmarProcessor processor;
    load(processor, wrapText(text));
    EXPECT_EQ(raw(processor, "amount"), processor.parameter("amount")->getNormalisableRange().end);
}

TEST(StateDocument, ANotANumberFromTheHostNeitherSilencesTheEqNorReachesTheFilters)
{
    const auto withVoice = stateWithALearnedVoice();
    for (const char* id : kIds)
    {
        SCOPED_TRACE(id);
        Harness h;
        load(h.processor, withVoice);
        auto* parameter = h.processor.parameter(id);
        parameter->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        h.processor.state.getRawParameterValue(id)->store(std::numeric_limits<float>::quiet_NaN());

        const auto input = testsignals::noise(0.3f, 48000);
        const auto output = h.run(input);
        for (float sample : output)
            ASSERT_TRUE(std::isfinite(sample));
        for (const auto& gain : engineOf(h.processor).appliedGains)
            ASSERT_TRUE(std::isfinite(gain.load()));
        EXPECT_NE(output, input) << "the learned voice's EQ stopped acting";
        EXPECT_TRUE(savedHasVoice(h.processor, "#bus"));
        EXPECT_FALSE(xmlOf(save(h.processor))->toString().containsIgnoreCase("nan"));
    }
}

// The load hands over in steps (name lists, parameters, voices, then "reset" back to 0); a block
// may run between any two. None of these interleavings may lose the voices the state brings,
// also when the project was saved while "Resetting", or when the user resets meanwhile.
TEST(StateLoading, NoBlockBetweenTheStepsOfALoadLosesAVoice)
{
    const auto plain = stateWithALearnedVoice();
    auto resettingXml = xmlOf(plain);
    for (auto* element : resettingXml->getChildWithTagNameIterator("PARAM"))
        if (element->getStringAttribute("id") == "reset")
            element->setAttribute("value", 1.0);
    const auto resetting = wrap(*resettingXml);

    struct Case
    {
        const char* what;
        const juce::MemoryBlock* state;
        bool userResetsDuringLoad;
    };
    const Case cases[] = {{"plain", &plain, false}, {"saved while resetting", &resetting, false},
                          {"user resets during the load", &plain, true}};
    constexpr int kSteps = 3;
    for (const auto& c : cases)
        for (int gap = 0; gap < kSteps; ++gap)
        {
            SCOPED_TRACE(std::string(c.what) + ", a block after step " + std::to_string(gap));
            Harness h;
            int step = 0;
            h.processor.betweenLoadSteps = [&] {
                if (c.userResetsDuringLoad && step == 1)
                    h.setParameter("reset", 1.0f);
                if (step++ == gap)
                    h.run(std::vector<float>(512, 0.0f));
            };
            load(h.processor, *c.state);
            h.processor.betweenLoadSteps = nullptr;
            h.run(std::vector<float>(2048, 0.0f));
            h.processor.housekeeping();
            h.run(std::vector<float>(2048, 0.0f));

            EXPECT_GE(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 20);
            EXPECT_TRUE(savedHasVoice(h.processor, "#bus"));
        }
}

TEST(StateDocument, AStateTooLargeToBeRealIsBoundedAndReadInLinearTime)
{
    juce::XmlElement root("QMVelmar");
    auto* voices = root.createNewChildElement("voices");
    for (int i = 0; i < velmar::kMaxSavedVoices + 100; ++i)
    {
        auto* voice = voices->createNewChildElement("voice");
        voice->setAttribute("name", "v" + juce::String(i));
        voice->setAttribute("n", 50);
        voice->setAttribute("s", spectrumOf(-30.0f));
    }
    const auto decoded = decode(wrap(root));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->voices.size(), static_cast<size_t>(velmar::kMaxSavedVoices));
    EXPECT_STREQ(decoded->voices.back().name, ("v" + juce::String(velmar::kMaxSavedVoices - 1)).toRawUTF8());

    // About 1.2 MB of names on raw line feeds, blank lines among them: splitting it by index took
    // some 20 minutes, under the lock the message thread's timer waits on.
    std::string names;
    for (int i = 0; i < 100000; ++i)
        names += "name " + std::to_string(i) + "\n \n";
    const auto listed = decode(wrapText("<QMVelmar eqOff=\"" + names + "\"/>"));
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->eqOffNames.size(), velmar::kMaxListedNames);
    EXPECT_EQ(listed->eqOffNames[0], "name 0");
    EXPECT_EQ(listed->eqOffNames[velmar::kMaxListedNames - 1], "name " + juce::String(velmar::kMaxListedNames - 1));
}

// Two full lists of names with six escaped characters each made a state that the old parser's
// budget refused: the project lost its parameters, voices and lists without a word. A flood of
// references cost JUCE's parser a copy of the value per reference: 2.4 MB took half a minute,
// and this one, near the size bound, far longer.
TEST(StateDocument, OurLargestStateAndAReferenceFloodLoadWhole)
{
    velmar::VelmarProcessor saved;
    juce::StringArray longest;
    for (int i = 0; i < velmar::kMaxListedNames; ++i)
        longest.add("&<&<&<" + juce::String(i) + juce::String::repeatedString("y", 30));
    saved.voiceEqChoices().replace(longest, longest);
    for (int slot = 0; slot < velmar::kNumSlots; ++slot)
        learned(saved, slot, ("<&\"'>" + juce::String(slot) + juce::String::repeatedString("z", 34)).toRawUTF8(), 50);
    const auto state = save(saved);
    ASSERT_GT(state.getSize(), 76000u);

    velmar::VelmarProcessor loaded;
    load(loaded, state);
    EXPECT_EQ(loaded.voiceEqChoices().offNames(), longest);
    EXPECT_EQ(loaded.voiceEqChoices().onNames(), longest);

    std::string flood;
    for (int i = 0; i < 15000000 / 6; ++i)
        flood += "&#10;'";
    const auto decoded = decode(wrapText("<QMVelmar eqOff=\"" + flood + "\"/>"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->eqOffNames.size(), velmar::kMaxListedNames);
    EXPECT_EQ(decoded->eqOffNames[0], "'");
}
