// The built plug-in binaries, loaded as a host loads them.
#include "PluginHost.h"
#include "Vst3Direct.h"

#include <gtest/gtest.h>

#include <functional>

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
    // Hosts list the one program by its name, and validators fail a nameless one. JUCE's VST3
    // hosting lists programs only where there is a program parameter, which needs two of them.
    if (GetParam() == host::Format::vst3)
    {
        EXPECT_EQ(host::Vst3Direct(*plugin).programName(0), "Default");
    }
    else
    {
        EXPECT_EQ(plugin->getNumPrograms(), 1);
        EXPECT_EQ(plugin->getProgramName(0), "Default");
    }
}

// The host's bypass is Velmar's own Bypass, which glides to flat: no instant switch, and in the
// VST3 no second parameter of that name. In the LV2 the host's bypass is the format's "enabled"
// port (which JUCE's hosting also calls Bypass); it glides too and leaves the user's Bypass alone.
TEST_P(HostedPlugin, TheHostsBypassGlidesToFlatAndBack)
{
    auto plugin = host::load(GetParam());
    ASSERT_NE(plugin, nullptr);
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE(hostBypass, nullptr);
    juce::AudioProcessorParameter* ownBypass = nullptr;
    int named = 0;
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName(64) == "Bypass" && parameter != hostBypass)
            ownBypass = parameter, ++named;
    if (GetParam() == host::Format::vst3)
    {
        EXPECT_EQ(named, 0) << "a second Bypass beside the host's";
        ownBypass = hostBypass;
    }
    ASSERT_NE(ownBypass, nullptr);

    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512), original(2, 512);
    juce::MidiBuffer midi;
    const auto bytes = 512 * sizeof(float);
    int block = 0;
    const auto play = [&](bool bypassed) {
        host::fillNoise(buffer, block++);
        original.makeCopyOf(buffer);
        if (bypassed)
            plugin->processBlockBypassed(buffer, midi);
        else
            plugin->processBlock(buffer, midi);
        return std::memcmp(buffer.getReadPointer(0), original.getReadPointer(0), bytes) == 0
               && std::memcmp(buffer.getReadPointer(1), original.getReadPointer(1), bytes) == 0;
    };
    while (block < 200 && play(false)) {}
    ASSERT_LT(block, 200) << "the EQ never acted";

    hostBypass->setValueNotifyingHost(1.0f);
    EXPECT_FALSE(play(true)) << "the host's bypass switched the EQ off at once";
    const int bypassedAt = block;
    while (block < bypassedAt + 300 && !play(true)) {}
    EXPECT_LT(block, bypassedAt + 300) << "never flat under the host's bypass";
    // Flat, it stays bit-identical; the VST3's host bypass is the saved Bypass itself.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(play(true));
    EXPECT_EQ(ownBypass->getCurrentValueAsText(), GetParam() == host::Format::vst3 ? "Bypass" : "Active");

    hostBypass->setValueNotifyingHost(0.0f);
    const int resumedAt = block;
    while (block < resumedAt + 200 && play(false)) {}
    EXPECT_LT(block, resumedAt + 200) << "the EQ did not come back";
    plugin->releaseResources();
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

/** Where two prepared plug-ins part on the same noise, channels wide, block by block. */
struct Comparison
{
    int firstDifferentBlock = -1; // -1 when they never did
    bool equalised = false;       // the EQ changed the noise somewhere: the comparison proves something
};

Comparison playAlike(juce::AudioPluginInstance& reference, juce::AudioPluginInstance& other, int channels, int blocks)
{
    Comparison comparison;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> input(channels, 512), expected(channels, 512), actual(channels, 512);
    const auto bytes = 512 * sizeof(float);
    for (int block = 0; block < blocks && comparison.firstDifferentBlock < 0; ++block)
    {
        host::fillNoise(input, block);
        expected.makeCopyOf(input);
        actual.makeCopyOf(input);
        reference.processBlock(expected, midi);
        other.processBlock(actual, midi);
        for (int c = 0; c < channels; ++c)
        {
            if (std::memcmp(actual.getReadPointer(c), expected.getReadPointer(c), bytes) != 0)
                comparison.firstDifferentBlock = block;
            comparison.equalised = comparison.equalised
                                   || std::memcmp(expected.getReadPointer(c), input.getReadPointer(c), bytes) != 0;
        }
    }
    return comparison;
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
    host::Vst3Direct direct(plugin);
    ASSERT_TRUE(direct.valid());
    direct.ask(in, out);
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

// Every answer to an arrangement is true: yes only when the plug-in then reports exactly what was
// asked for. A host that believes the answer passes the channels it asked for, or else the ones
// reported, and hears the audio on every output. Stereo in, mono out (Ardour's request for a
// mono track) was once answered yes while the plug-in kept stereo out, and a believing host that
// passed one output got silence.
TEST(HostedVst3, EveryArrangementAnswerIsTrueAndABelievingHostHearsTheAudio)
{
    using namespace Steinberg::Vst::SpeakerArr;
    host::expectTruthfulAnswers([] { return host::load(host::Format::vst3); },
                                {{kMono, kMono, true}, {kStereo, kStereo, true}, {kMono, kStereo, true},
                                 {kStereo, kMono, false}});
}

// Ardour's request for a mono track makes the plug-in listen to its first input only. Whatever the
// host asks for next must end that, even a request that leaves the layout as it was: a stereo
// track would otherwise lose its right channel to a copy of the left.
TEST(HostedVst3, AStereoRequestAfterArdoursMonoOneProcessesTrueStereo)
{
    using namespace Steinberg::Vst::SpeakerArr;
    const std::function<void(juce::AudioPluginInstance&)> histories[] = {
        [](juce::AudioPluginInstance& plugin) {
            host::Vst3Direct direct(plugin);
            direct.ask(kStereo, kMono);
            direct.ask(kStereo, kStereo);
        },
        // JUCE's hosting asks an inactive plug-in, then puts its own layout back.
        [](juce::AudioPluginInstance& plugin) {
            plugin.releaseResources();
            EXPECT_FALSE(plugin.checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::mono())));
            plugin.prepareToPlay(48000.0, 512);
        },
    };
    for (const auto& history : histories)
    {
        auto reference = vst3In(Set::stereo(), Set::stereo());
        auto asked = vst3In(Set::stereo(), Set::stereo());
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(asked, nullptr);
        history(*asked);
        EXPECT_EQ(playAlike(*reference, *asked, 2, 40).firstDifferentBlock, -1);
    }
}

// The mono LV2 has one input and one output, so a mono track gives it no unconnected input to
// analyse, and it processes the track exactly as the VST3 in a mono layout does.
TEST(HostedMonoLv2, HasOneChannelEachWayAndProcessesAsTheMonoVst3)
{
    auto lv2 = host::load(host::Format::lv2, VELMAR_VST3_PATH, VELMAR_MONO_LV2_URI);
    ASSERT_NE(lv2, nullptr);
    EXPECT_EQ(lv2->getName(), "QM Velmar Mono");
    EXPECT_EQ(lv2->getTotalNumInputChannels(), 1);
    EXPECT_EQ(lv2->getTotalNumOutputChannels(), 1);
    auto vst3 = vst3In(Set::mono(), Set::mono());
    ASSERT_NE(vst3, nullptr);
    lv2->prepareToPlay(48000.0, 512);
    const auto comparison = playAlike(*vst3, *lv2, 1, 120);
    EXPECT_EQ(comparison.firstDifferentBlock, -1);
    EXPECT_TRUE(comparison.equalised) << "the EQ never acted, so the comparison proves little";
}
