// The built QM Automix binaries, loaded as a host loads them: their parameters, publish mode's
// untouched audio, and the channel they publish in the table this test process reads.
#include "../PluginHost.h"
#include "qm/ChannelTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class HostedAutomix : public ::testing::TestWithParam<host::Format>
{
};

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

TEST_P(HostedAutomix, PublishesItsChannelAndLeavesTheAudioAloneInPublishMode)
{
    auto plugin = host::load(GetParam(), AUTOMIX_VST3_PATH, AUTOMIX_LV2_URI);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "QM Automix");
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    for (const char* name : {"Group", "Mode", "Weight", "EQ off by default"})
        EXPECT_NE(parameterNamed(*plugin, name), nullptr) << name;

    auto* mode = parameterNamed(*plugin, "Mode");
    ASSERT_NE(mode, nullptr);
    mode->setValueNotifyingHost(1.0f); // Publish
    plugin->prepareToPlay(48000.0, 512);
    const int channels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    ASSERT_GE(channels, 1);
    juce::AudioBuffer<float> buffer(channels, 512), original(channels, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        host::fillNoise(buffer, block);
        original.makeCopyOf(buffer);
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < plugin->getTotalNumOutputChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(buffer.getSample(c, i), original.getSample(c, i)) << "block " << block;
    }

    // The plug-in's own copy of the table code and this process's map one file. JUCE's LV2
    // hosting prepares a first instance of its own and ends it while the second starts, so the
    // channel is not always the first.
    const qm::ChannelTable* table = qm::channelTable();
    ASSERT_NE(table, nullptr);
    const auto now = juce::Time::getMillisecondCounter();
    std::vector<int> live;
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        if (qm::loadWord(table->group[c]) == 1 && qm::heartbeatAlive(qm::loadWord(table->heartbeat[c]), now))
            live.push_back(c);
    ASSERT_EQ(live.size(), 1u);
    char name[qm::ChannelTable::kNameBytes];
    qm::loadName(table->name[live[0]], name);
    EXPECT_EQ(std::string(name), "Mic " + std::to_string(live[0] + 1));

    // Removing the instance gives the channel back.
    plugin->releaseResources();
    plugin.reset();
    EXPECT_EQ(qm::loadWord(table->group[live[0]]), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedAutomix, ::testing::Values(host::Format::vst3, host::Format::lv2),
                         [](const auto& info) { return std::string(host::formatName(info.param)); });
} // namespace
