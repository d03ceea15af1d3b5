// The built plug-in binaries, loaded as a host loads them.
#include "PluginHost.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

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

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf(Set in, Set out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

/** The VST3 in the given layout, prepared, or null when the layout is refused. */
std::unique_ptr<juce::AudioPluginInstance> vst3In(Set in, Set out)
{
    auto plugin = host::load(host::Format::vst3);
    if (plugin == nullptr || !plugin->setBusesLayout(layoutOf(in, out)))
        return nullptr;
    plugin->prepareToPlay(48000.0, 512);
    return plugin;
}
} // namespace

TEST(HostedVst3, RefusesLayoutsThatAreNeitherMonoNorStereo)
{
    auto plugin = host::load(host::Format::vst3);
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::quadraphonic(), Set::quadraphonic())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::create5point1())));
}

/** Asks the plug-in, inactive, for an arrangement through its own VST3 interface and carries on
    whatever it answers, as Ardour does; JUCE's hosting would put its own layout back. */
void askAsArdourDoes(juce::AudioPluginInstance& plugin, Steinberg::Vst::SpeakerArrangement in,
                     Steinberg::Vst::SpeakerArrangement out)
{
    struct : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*>(client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    auto* component = visitor.component;
    ASSERT_NE(component, nullptr);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
              Steinberg::kResultOk);
    component->setActive(false);
    processor->setBusArrangements(&in, 1, &out, 1);
    component->setActive(true);
    processor->release();
}

// A mono track in Ardour asks the VST3 for stereo in and mono out, then passes two channels each
// way anyway, the second input unconnected. Refusing the request left JUCE's VST3 wrapper with a
// mono layout that it then silenced every block for: the track went silent. The first channel
// must come out exactly as the plug-in processes mono audio, whatever the unconnected pin holds,
// and a host that asks for mono in and stereo out gets the same on both channels.
TEST(HostedVst3, AMonoTrackInArdourComesOutProcessedLikeMono)
{
    auto mono = vst3In(Set::mono(), Set::mono());
    auto ardourMono = vst3In(Set::stereo(), Set::stereo());
    auto monoToStereo = vst3In(Set::mono(), Set::stereo());
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(ardourMono, nullptr);
    ASSERT_NE(monoToStereo, nullptr) << "mono in, stereo out refused";
    askAsArdourDoes(*ardourMono, Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kMono);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> input(1, 512), unconnected(1, 512), monoOut(1, 512), ardour(2, 512), spread(2, 512);
    host::fillNoise(unconnected, 999);
    bool equalised = false;
    for (int block = 0; block < 120; ++block)
    {
        host::fillNoise(input, block);
        monoOut.makeCopyOf(input);
        mono->processBlock(monoOut, midi);
        ardour.copyFrom(0, 0, input, 0, 0, 512);
        ardour.copyFrom(1, 0, unconnected, 0, 0, 512);
        ardourMono->processBlock(ardour, midi);
        spread.clear();
        spread.copyFrom(0, 0, input, 0, 0, 512);
        monoToStereo->processBlock(spread, midi);

        const auto bytes = 512 * sizeof(float);
        ASSERT_EQ(std::memcmp(ardour.getReadPointer(0), monoOut.getReadPointer(0), bytes), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(spread.getReadPointer(0), monoOut.getReadPointer(0), bytes), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(spread.getReadPointer(1), monoOut.getReadPointer(0), bytes), 0) << "block " << block;
        equalised = equalised || std::memcmp(monoOut.getReadPointer(0), input.getReadPointer(0), bytes) != 0;
    }
    EXPECT_TRUE(equalised) << "the EQ never acted, so the comparison proves little";
}
