// The built plug-in binaries, loaded as a host loads them.
#include "PluginHost.h"

#include <gtest/gtest.h>

namespace
{
class HostedPlugin : public ::testing::TestWithParam<host::Format>
{
};

const char* const kParameterNames[] = {"Bypass",    "Group",   "Amount", "Tolerance", "Speed",
                                       "Max Boost", "Max Cut", "Reset",  "Low Limit", "High Limit"};
} // namespace

TEST_P(HostedPlugin, LoadsWithItsNameParametersAndNoLatency)
{
    auto plugin = host::load(GetParam());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "QM Velmar");
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_FALSE(plugin->acceptsMidi());

    // The VST3 keeps our host order and may add the host's own bypass after ours; JUCE's LV2
    // hosting lists patch parameters in its own order, so there only the set is compared.
    const auto& parameters = plugin->getParameters();
    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add(parameter->getName(64));
    ASSERT_GE(names.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        if (GetParam() == host::Format::vst3)
            EXPECT_EQ(names[i], kParameterNames[i]) << i;
        else
            EXPECT_TRUE(names.contains(kParameterNames[i])) << kParameterNames[i];
    }
    EXPECT_EQ(parameters[names.indexOf("Amount")]->getCurrentValueAsText(), "100");
    EXPECT_EQ(parameters[names.indexOf("High Limit")]->getCurrentValueAsText(), "20000");
}

TEST_P(HostedPlugin, PassesAudioThroughBitIdenticalBeforeLearningThenEqualises)
{
    auto plugin = host::load(GetParam());
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512), original(2, 512);
    juce::MidiBuffer midi;
    // A voice needs three learned frames (after a first dominant one) before it has a curve.
    for (int block = 0; block < 16; ++block)
    {
        host::fillNoise(buffer, block);
        original.makeCopyOf(buffer);
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(buffer.getReadPointer(c), original.getReadPointer(c), 512 * sizeof(float)), 0)
                << "block " << block << " channel " << c;
    }
    // White noise is far from speech: once learned, the EQ acts on it.
    bool changed = false;
    for (int block = 16; block < 200 && !changed; ++block)
    {
        host::fillNoise(buffer, block);
        original.makeCopyOf(buffer);
        plugin->processBlock(buffer, midi);
        changed = std::memcmp(buffer.getReadPointer(0), original.getReadPointer(0), 512 * sizeof(float)) != 0;
    }
    EXPECT_TRUE(changed);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(host::Format::vst3, host::Format::lv2),
                         [](const auto& info) { return std::string(host::formatName(info.param)); });

TEST(HostedVst3, AcceptsMonoAndStereoOnly)
{
    auto plugin = host::load(host::Format::vst3);
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    auto layoutOf = [](Set in, Set out) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(in);
        layout.outputBuses.add(out);
        return layout;
    };
    EXPECT_TRUE(plugin->setBusesLayout(layoutOf(Set::mono(), Set::mono())));
    EXPECT_EQ(plugin->getMainBusNumInputChannels(), 1);
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::mono())));
    EXPECT_TRUE(plugin->setBusesLayout(layoutOf(Set::stereo(), Set::stereo())));
    EXPECT_EQ(plugin->getMainBusNumOutputChannels(), 2);

    // Mono processing passes audio untouched too.
    EXPECT_TRUE(plugin->setBusesLayout(layoutOf(Set::mono(), Set::mono())));
    plugin->prepareToPlay(44100.0, 256);
    juce::AudioBuffer<float> buffer(1, 256), original(1, 256);
    juce::MidiBuffer midi;
    host::fillNoise(buffer, 3);
    original.makeCopyOf(buffer);
    plugin->processBlock(buffer, midi);
    EXPECT_EQ(std::memcmp(buffer.getReadPointer(0), original.getReadPointer(0), 256 * sizeof(float)), 0);
}
