// The built QM Automix binaries, loaded as a host loads them: their parameters, publish mode's
// untouched audio, the host's bypass, their layouts, and the channel they publish in the table
// this test process reads.
#include "../PluginHost.h"
#include "../Vst3Direct.h"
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

std::vector<int> liveChannelsOfGroupA(std::uint32_t now)
{
    const qm::ChannelTable* table = qm::channelTable();
    std::vector<int> live;
    for (int c = 0; table != nullptr && c < qm::ChannelTable::kChannels; ++c)
        if (qm::loadWord(table->group[c]) == 1 && qm::heartbeatAlive(qm::loadWord(table->heartbeat[c]), now))
            live.push_back(c);
    return live;
}

// The host's bypass lets the audio through untouched, as Publish mode does, and the channel goes on
// publishing its group, share and heartbeat, so that Velmar still follows the talker. Two
// instances share group A: the quiet one's gain is pulled down until its host bypasses it.
TEST_P(HostedAutomix, TheHostsBypassPassesTheAudioAndKeepsPublishing)
{
    auto loud = host::load(GetParam(), AUTOMIX_VST3_PATH, AUTOMIX_LV2_URI);
    auto quiet = host::load(GetParam(), AUTOMIX_VST3_PATH, AUTOMIX_LV2_URI);
    ASSERT_NE(loud, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(GetParam() == host::Format::vst3 ? host::Vst3Direct(*quiet).programName(0) : quiet->getProgramName(0),
              "Default");
    auto* hostBypass = quiet->getBypassParameter();
    ASSERT_NE(hostBypass, nullptr);
    loud->prepareToPlay(48000.0, 512);
    quiet->prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> loudBuffer(1, 512), buffer(1, 512), original(1, 512);
    juce::MidiBuffer midi;
    const auto play = [&](int block, bool bypassed) {
        host::fillNoise(loudBuffer, block);
        loud->processBlock(loudBuffer, midi);
        host::fillNoise(buffer, 1000 + block);
        buffer.applyGain(0.01f);
        original.makeCopyOf(buffer);
        if (bypassed)
            quiet->processBlockBypassed(buffer, midi);
        else
            quiet->processBlock(buffer, midi);
        return std::memcmp(buffer.getReadPointer(0), original.getReadPointer(0), 512 * sizeof(float)) == 0;
    };
    int block = 0;
    for (; block < 100; ++block)
        play(block, false);
    EXPECT_FALSE(play(block++, false)) << "the quiet channel's gain was never pulled down";

    // Its channel is the live one of group A with the smaller share.
    const auto live = liveChannelsOfGroupA(juce::Time::getMillisecondCounter());
    ASSERT_EQ(live.size(), 2u);
    const qm::ChannelTable* table = qm::channelTable();
    const auto level = [&](int c) { return qm::gainBits(qm::loadWord(table->level[c])); };
    const int channel = level(live[0]) < level(live[1]) ? live[0] : live[1];

    // Automix stores its heartbeat at most every 100 ms, so each bypassed block comes a beat after
    // the last.
    constexpr int kAfterABeatMs = 110;
    hostBypass->setValueNotifyingHost(1.0f);
    for (int i = 0; i < 5; ++i, ++block)
    {
        const auto before = qm::loadWord(table->heartbeat[channel]);
        juce::Thread::sleep(kAfterABeatMs);
        ASSERT_TRUE(play(block, true)) << "bypassed block " << i << " changed the audio";
        EXPECT_NE(qm::loadWord(table->heartbeat[channel]), before) << "bypassed block " << i << " published nothing";
        EXPECT_EQ(qm::loadWord(table->group[channel]), 1);
        EXPECT_LT(level(channel), qm::ChannelTable::kFullScaleGain / 2) << "the share no longer follows the talker";
    }
}

// Automix keeps its input and output alike: any other request is answered no, and what it then
// reports is what a host that believes the answer plays through.
TEST(HostedAutomixVst3, EveryArrangementAnswerIsTrueAndABelievingHostHearsTheAudio)
{
    using namespace Steinberg::Vst::SpeakerArr;
    host::expectTruthfulAnswers([] { return host::load(host::Format::vst3, AUTOMIX_VST3_PATH, AUTOMIX_LV2_URI); },
                                {{kMono, kMono, true}, {kStereo, kStereo, true}, {kMono, kStereo, false},
                                 {kStereo, kMono, false}});
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedAutomix, ::testing::Values(host::Format::vst3, host::Format::lv2),
                         [](const auto& info) { return std::string(host::formatName(info.param)); });
} // namespace
