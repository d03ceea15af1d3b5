// The saved state: its bytes, what it keeps, and every kind of bad input.
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

using testsupport::Channel;
using testsupport::Harness;

using namespace statesupport;

// Checks the saved block byte by byte first and then as parsed XML, so a change in either the
// wrapper or the document shows up separately. The layout is four magic bytes, a four-byte length,
// the text and one closing zero.
TEST(State, AFreshInstanceSavesTheWrapperParametersAndAnEmptyVoiceList)
{
    velmar::VelmarProcessor processor;
    const auto block = save(processor);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The length is little-endian: bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300. The top byte
    // is widened to unsigned before its shift, since a value of 128 or more would otherwise reach
    // the sign bit of an int.
    const std::uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    // Nine bytes are not text: eight of header and the closing zero, which the stated length
    // leaves out.
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    const juce::String text(juce::CharPointer_UTF8(reinterpret_cast<const char*>(bytes + 8)), length);
    EXPECT_TRUE(text.startsWith("<?xml"));
    EXPECT_FALSE(text.containsChar('\n'));

    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QMVelmar");
    // The fallback "missing" tells an attribute that is present but empty from one that was never
    // written.
    EXPECT_EQ(xml->getStringAttribute("eqOff", "missing"), "");
    EXPECT_EQ(xml->getStringAttribute("eqOn", "missing"), "");
    int params = 0;
    for (auto* child : xml->getChildIterator())
        params += child->hasTagName("PARAM") ? 1 : 0;
    EXPECT_EQ(params, 10);
    // The voices element must follow the parameters and is written even when it holds nothing.
    auto* last = xml->getChildElement(xml->getNumChildElements() - 1);
    EXPECT_EQ(last->getTagName(), "voices");
    EXPECT_EQ(last->getNumChildElements(), 0);
    EXPECT_EQ(xml->getChildByName("PARAM") != nullptr, true);
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
    {
        if (child->getStringAttribute("id") == "amount")
        {
            EXPECT_EQ(child->getDoubleAttribute("value"), 100.0);
        }
    }
}

// Four slots are filled and two must be saved. Nineteen falls one frame short and the slot with
// the empty name is left out, so children 0 and 1 come from slots 1 and 3.
TEST(State, VoicesAreSavedFromTwentyFramesWithTwoDecimals)
{
    velmar::VelmarProcessor processor;
    learned(processor, 0, "Nineteen", 19);
    learned(processor, 1, "Twenty", 20, 0.5f, 7.5f);
    learned(processor, 2, "", 50);
    // This slot gets a name and a frame count but no spectrum, so it shows what a spectrum without
    // energy is saved as: the floor of -200.00 dB in every band.
    engineOf(processor).profiles[3].name.assign("Silent");
    engineOf(processor).profiles[3].n = 30;
    const auto xml = xmlOf(save(processor));
    auto* voices = xml->getChildByName("voices");
    ASSERT_EQ(voices->getNumChildElements(), 2);
    auto* twenty = voices->getChildElement(0);
    EXPECT_EQ(twenty->getStringAttribute("name"), "Twenty");
    EXPECT_EQ(twenty->getIntAttribute("n"), 20);
    EXPECT_DOUBLE_EQ(twenty->getDoubleAttribute("f0"), 7.5);
    // The spectrum holds power, so 0.5 becomes 10 * log10(0.5) = -3.0103 dB and is written as
    // -3.01.
    EXPECT_EQ(twenty->getStringAttribute("s"), spectrumOf(-3.01f));
    EXPECT_EQ(voices->getChildElement(1)->getStringAttribute("s"), spectrumOf(-200.0f));
    EXPECT_TRUE(voices->getChildElement(1)->getStringAttribute("s").startsWith("-200.00 -200.00"));
}

TEST(State, SavedVoicesAreCarriedForwardButNeverPastFortyEight)
{
    velmar::VelmarProcessor processor;
    velmar::SavedVoice twin;
    std::strcpy(twin.name, "Twin");
    twin.n = 40;
    velmar::SavedVoice taken = twin;
    std::strcpy(taken.name, "Taken");
    taken.n = 0;
    velmar::SavedVoice live = twin;
    std::strcpy(live.name, "Live");
    // Each entry tests one rule: the two twins share a name and are both kept, Taken has n = 0 and
    // is left out, and Live gives way to the slot that bears its name.
    engineOf(processor).replaceSavedVoices({twin, twin, taken, live});
    learned(processor, 5, "Live", 25);

    auto xml = xmlOf(save(processor));
    auto* voices = xml->getChildByName("voices");
    juce::StringArray names;
    for (auto* v : voices->getChildIterator())
        names.add(v->getStringAttribute("name"));
    // Voices from the slots come first, then the carried ones in their stored order.
    EXPECT_EQ(names, juce::StringArray({"Live", "Twin", "Twin"}));

    for (int slot = 0; slot < 60; ++slot)
        learned(processor, slot, ("Voice " + juce::String(slot)).toRawUTF8(), 20);
    xml = xmlOf(save(processor));
    voices = xml->getChildByName("voices");
    EXPECT_EQ(voices->getNumChildElements(), 60); // slots are never dropped; no saved voice fits

    // Clearing slots 46 to 59 leaves 46 voices, so there is room for two carried ones before the
    // limit of 48. Slot 5 is now called Voice 5, so the name Live no longer clashes, yet the two
    // twins come first and fill the list.
    for (int slot = 46; slot < 60; ++slot)
        engineOf(processor).profiles[static_cast<size_t>(slot)].n = 0;
    xml = xmlOf(save(processor));
    voices = xml->getChildByName("voices");
    EXPECT_EQ(voices->getNumChildElements(), 48); // 46 slots and two of the saved entries
}

// Builds a state by hand with irregular entries, loads it and checks the three places it ends up
// in: the parameters, the voice EQ choices and the engine's saved voices. Five voice elements go
// in and four come out.
TEST(State, LoadingReadsVoicesNamesAndParameters)
{
    juce::XmlElement root("qmvelmar"); // any letter case is accepted
    auto* amount = root.createNewChildElement("PARAM");
    amount->setAttribute("id", "amount");
    amount->setAttribute("value", 40.0);
    // Names are separated by line feeds; the empty line and the one holding only spaces must not
    // turn into names.
    root.setAttribute("eqOff", "Alice\n\n  \nBob");
    root.setAttribute("eqOn", "Carol");
    auto* voices = root.createNewChildElement("voices");
    auto addVoice = [voices](const juce::String& name, const juce::String& s, const char* tag = "voice") {
        auto* v = voices->createNewChildElement(tag);
        v->setAttribute("name", name);
        v->setAttribute("n", 400);
        v->setAttribute("f0", 7.25);
        v->setAttribute("s", s);
    };
    addVoice(juce::String::repeatedString("a", 60), spectrumOf(-10.0f));
    addVoice("Short", spectrumOf(-10.0f).upToLastOccurrenceOf(" ", false, false)); // 24 values
    addVoice("Long", spectrumOf(-20.0f) + " 5.00");                              // 26 values
    addVoice("Odd tag", "x " + spectrumOf(0.0f).fromFirstOccurrenceOf(" ", false, false), "anything");
    // Only the spectrum is given here. It is what a voice cannot do without, while name, n and f0
    // may be absent.
    auto* bare = voices->createNewChildElement("voice");
    bare->setAttribute("s", spectrumOf(0.0f));

    velmar::VelmarProcessor processor;
    load(processor, wrap(root));
    EXPECT_EQ(raw(processor, "amount"), 40.0f);
    EXPECT_EQ(processor.voiceEqChoices().offNames(), juce::StringArray({"Alice", "Bob"}));
    EXPECT_EQ(processor.voiceEqChoices().onNames(), juce::StringArray({"Carol"}));
    EXPECT_EQ(engineOf(processor).stateLoaded.load(), 1);
    EXPECT_EQ(processor.state.state.getType().toString(), "QMVelmar");
    // The voices belong to the engine, so their subtree must not stay behind in the parameter
    // tree.
    EXPECT_FALSE(processor.state.state.getChildWithName("voices").isValid());

    const auto& saved = engineOf(processor).savedVoices;
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(std::string(saved[0].name), std::string(46, 'a'));
    // Decibels turn back into power: 10^(-10 / 10) = 0.1.
    EXPECT_NEAR(saved[0].spectrum[7], 0.1f, 1e-7f);
    EXPECT_EQ(saved[0].n, 400);
    EXPECT_EQ(saved[0].logPitch, 7.25f);
    EXPECT_STREQ(saved[1].name, "Long");
    // Index 24 is the last of the 25 bands and still reads -20 dB, or 0.01, so the surplus 26th
    // value is ignored rather than shifting the others.
    EXPECT_NEAR(saved[1].spectrum[24], 0.01f, 1e-8f);
    EXPECT_STREQ(saved[2].name, "Odd tag");
    EXPECT_EQ(saved[2].spectrum[0], 1.0f); // not a number reads as 0 dB
    EXPECT_STREQ(saved[3].name, "");       // missing attributes read as empty or 0
    EXPECT_EQ(saved[3].n, 0);
    EXPECT_EQ(saved[3].logPitch, 0.0f);

    // Saved again under our own root name.
    EXPECT_EQ(xmlOf(save(processor))->getTagName(), "QMVelmar");
}

TEST(State, NamesAreCutAtACharacterBoundary)
{
    juce::XmlElement root("QMVelmar");
    auto* v = root.createNewChildElement("voices")->createNewChildElement("voice");
    // 45 ASCII bytes then a 2-byte character: it does not fit in 46 bytes, so it goes whole.
    v->setAttribute("name", juce::String::repeatedString("b", 45) + juce::String::fromUTF8("\xc3\xa9"));
    v->setAttribute("s", spectrumOf(-10.0f));
    velmar::VelmarProcessor processor;
    load(processor, wrap(root));
    ASSERT_EQ(engineOf(processor).savedVoices.size(), 1u);
    EXPECT_EQ(std::string(engineOf(processor).savedVoices[0].name), std::string(45, 'b'));
}

// A refused block must leave the parameter, the EQ choices and the saved voices as they were,
// while the reset parameter still returns to 0.
TEST(State, InvalidBytesChangeNothingButReset)
{
    velmar::VelmarProcessor processor;
    auto* amount = processor.parameter("amount");
    // The host-facing setter takes a value from 0 to 1, so 30 is converted through the parameter's
    // own range.
    amount->setValueNotifyingHost(amount->convertTo0to1(30.0f));
    processor.parameter("reset")->setValueNotifyingHost(1.0f);
    processor.voiceEqChoices().replace({"Keep"}, {});
    velmar::SavedVoice kept;
    std::strcpy(kept.name, "Kept");
    engineOf(processor).replaceSavedVoices({kept});

    // This document is well formed and correctly wrapped; the root name alone makes it
    // unacceptable.
    juce::XmlElement wrongRoot("Other");
    wrongRoot.createNewChildElement("PARAM")->setAttribute("id", "amount");
    const auto validOther = wrap(wrongRoot);
    std::vector<juce::MemoryBlock> bad{
        juce::MemoryBlock(),
        juce::MemoryBlock("VC2!", 4),
        juce::MemoryBlock("VC2!\0\0\0\0\0", 9),
        juce::MemoryBlock("XXXX\5\0\0\0<a/>\0", 14),
        juce::MemoryBlock("VC2!\x40\0\0\0<QMVelmar", 17), // truncated and malformed
        validOther,
    };
    // The fixed seed makes the noise blocks the same on every run, so a failure can be repeated.
    // Sizes run from 0 to 299 bytes.
    juce::Random random(42);
    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock noise(static_cast<size_t>(random.nextInt(300)));
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        bad.push_back(noise);
    }
    for (const auto& block : bad)
    {
        SCOPED_TRACE(juce::String::toHexString(block.getData(), std::min<int>(24, static_cast<int>(block.getSize()))).toStdString());
        // Reset is raised again for every block, because the load before it has already put it
        // back to 0.
        processor.parameter("reset")->setValueNotifyingHost(1.0f);
        load(processor, block);
        EXPECT_EQ(raw(processor, "amount"), 30.0f);
        EXPECT_EQ(raw(processor, "reset"), 0.0f);
        EXPECT_EQ(processor.voiceEqChoices().offNames(), juce::StringArray({"Keep"}));
        ASSERT_EQ(engineOf(processor).savedVoices.size(), 1u);
        // An accepted state sets this flag to 1, so 0 shows that nothing was handed to the engine.
        EXPECT_EQ(engineOf(processor).stateLoaded.load(), 0);
    }
}

// The talkers move from slots 3 and 7 to slots 11 and 10, so a restore that went by slot number
// would fail here.
TEST(State, LearnedVoicesComeBackByNameInANewInstance)
{
    juce::MemoryBlock block;
    {
        // The first instance is destroyed at the end of this scope; only the saved bytes reach the
        // second one.
        Harness first;
        learned(first.processor, 3, "Ines", 500, 2e-3f, 7.4f);
        learned(first.processor, 7, "Jon", 60, 4e-3f, 6.9f);
        first.processor.voiceEqChoices().replace({"Jon"}, {});
        block = save(first.processor);
    }

    Harness second;
    load(second.processor, block);
    EXPECT_EQ(second.processor.voiceEqChoices().offNames(), juce::StringArray({"Jon"}));
    const std::vector<Channel> live{{10, "Jon", 0.5f}, {11, "Ines", 0.5f}};
    second.automix(live);
    // The block is silent, so the profiles checked below come from the saved voices and not from
    // fresh learning.
    second.run(std::vector<float>(512, 0.0f), live);

    const auto& ines = engineOf(second.processor).profiles[11];
    EXPECT_EQ(ines.n, 93); // min(500, the restore length at 8 s)
    EXPECT_EQ(ines.pitchCount, 8);
    EXPECT_NEAR(ines.logPitch, 7.4f, 1e-6f);
    EXPECT_NEAR(ines.spectrum[0], 2e-3f, 2e-3f * 1e-3f); // two decimals of dB
    const auto& jon = engineOf(second.processor).profiles[10];
    // Jon's 60 frames are below the cap of 93 and come back whole, while the pitch count is 8 for
    // both talkers.
    EXPECT_EQ(jon.n, 60);
    EXPECT_EQ(jon.pitchCount, 8);

    second.processor.housekeeping();
    // Jon was switched off while in slot 7; the choice is kept by name and so lands on slot 10.
    EXPECT_EQ(engineOf(second.processor).eqOff[10], 1);
    EXPECT_EQ(engineOf(second.processor).eqOff[11], 0);
}

TEST(State, ATalkerNamedWithACharacterNoDocumentMayHoldStillReopensWithItsProject)
{
    juce::MemoryBlock block;
    {
        Harness first;
        // The name holds U+FFFE and U+FFFF, which XML 1.0 forbids. The literal is split before the
        // "e" because a hex escape takes in every hex digit that follows it.
        const std::vector<Channel> live{{3, "Ann\xef\xbf\xbe" "e\xef\xbf\xbf", 0.5f}};
        first.automix(live);
        first.run(std::vector<float>(512, 0.0f), live);
        char name[velmar::kNameBytes];
        engineOf(first.processor).profiles[3].name.read(name);
        EXPECT_STREQ(name, "Anne");
        // The voice is learned under the name read back from the engine, so what is saved is the
        // cleaned "Anne".
        learned(first.processor, 3, name, 500, 2e-3f, 7.4f);
        first.setParameter("amount", 40.0f);
        block = save(first.processor);
    }

    Harness second;
    load(second.processor, block);
    // The parameter shows that the document as a whole was accepted, apart from whether the voice
    // finds its talker.
    EXPECT_EQ(second.processor.state.getRawParameterValue("amount")->load(), 40.0f);
    const std::vector<Channel> live{{5, "Anne", 0.5f}};
    second.automix(live);
    second.run(std::vector<float>(512, 0.0f), live);
    // The 500 saved frames are cut to 93 as in the test above, which proves that "Anne" matched in
    // another slot.
    EXPECT_EQ(engineOf(second.processor).profiles[5].n, 93);
}

TEST(State, MalformedUtf8IsRefusedBeforeParsing)
{
    // A valid state whose text ends in a lead byte that promises more bytes than there are.
    velmar::VelmarProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation(block);
    auto* bytes = static_cast<unsigned char*>(block.getData());
    const auto length = block.getSize() - 9;
    // The text starts at byte 8, so this is its last byte but one. 0xEC opens a three-byte
    // sequence, and only one byte of text is left after it.
    bytes[8 + length - 2] = 0xec;

    velmar::VelmarProcessor processor;
    processor.voiceEqChoices().replace({"Keep"}, {});
    load(processor, block);
    EXPECT_EQ(engineOf(processor).stateLoaded.load(), 0);
    EXPECT_EQ(processor.voiceEqChoices().offNames(), juce::StringArray({"Keep"}));
}
