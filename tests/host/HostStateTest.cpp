// Learned voices survive a project save and reload through the built VST3 binary.
#include "PluginHost.h"
#include "qm/ChannelTableWriter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
struct Mic
{
    int channel;
    const char* name;
    double f0, formant1, formant2;
};
const Mic kMics[] = {{3, "Host Alice", 190.0, 800.0, 2600.0}, {4, "Host Bob", 105.0, 450.0, 1400.0}};

/** Plays each talker in turn as the dominant channel; returns nothing, the plug-in learns. */
void talkInTurns(juce::AudioPluginInstance& plugin, qm::ChannelTableWriter& table, double seconds,
                 float amplitude = 0.3f)
{
    constexpr int kBlock = 512;
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int turn = 0; turn < 2; ++turn)
    {
        const auto speech = testsignals::talker(kMics[turn].f0, kMics[turn].formant1, kMics[turn].formant2, amplitude,
                                                static_cast<int>(48000 * seconds), 48000.0, static_cast<std::uint32_t>(turn + 1));
        for (size_t p = 0; p + kBlock <= speech.size(); p += kBlock)
        {
            const auto now = juce::Time::getMillisecondCounter();
            for (int m = 0; m < 2; ++m)
                table.setChannel(kMics[m].channel, 1, m == turn ? 0.9f : 0.05f, kMics[m].name, now);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, speech.data() + p, kBlock);
            plugin.processBlock(buffer, midi);
        }
    }
}

/** The plug-in's own state bytes: JUCE's VST3 hosting wraps the component state in base64. */
juce::MemoryBlock pluginState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hosted;
    plugin.getStateInformation(hosted);
    juce::MemoryBlock own;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), static_cast<int>(hosted.getSize())))
        if (auto* component = xml->getChildByName("IComponent"))
            own.fromBase64Encoding(component->getAllSubText());
    return own;
}

std::map<juce::String, int> savedFrames(juce::AudioPluginInstance& plugin)
{
    const auto block = pluginState(plugin);
    std::map<juce::String, int> frames;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize())))
        if (auto* voices = xml->getChildByName("voices"))
            for (auto* voice : voices->getChildIterator())
                frames[voice->getStringAttribute("name")] = voice->getIntAttribute("n");
    return frames;
}
} // namespace

TEST(HostedVst3State, LearnedVoicesAreRestoredWhenTheirChannelsReappear)
{
    qm::ChannelTableWriter table; // the same file the plug-in maps: TMPDIR is private to this test
    ASSERT_TRUE(table.valid());

    juce::MemoryBlock project;
    {
        auto plugin = host::load(host::Format::vst3);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        talkInTurns(*plugin, table, 6.0);
        const auto learned = savedFrames(*plugin);
        ASSERT_EQ(learned.size(), 2u);
        for (const auto& mic : kMics)
            EXPECT_GT(learned.at(mic.name), 93) << mic.name;
        plugin->getStateInformation(project);
        plugin->releaseResources();
    }

    table.clearAll();
    auto reopened = host::load(host::Format::vst3);
    ASSERT_NE(reopened, nullptr);
    reopened->prepareToPlay(48000.0, 512);
    reopened->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    // Back in the project the channels reappear (silent, so nothing more is learned); each restored
    // voice counts 93 frames at 8 s speed.
    talkInTurns(*reopened, table, 0.1, 0.0f);
    const auto restored = savedFrames(*reopened);
    ASSERT_EQ(restored.size(), 2u);
    for (const auto& mic : kMics)
        EXPECT_EQ(restored.at(mic.name), 93) << mic.name;
}
