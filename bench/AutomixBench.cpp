// QM Automix's processBlock as a host calls it: one instance holding a channel of a group whose
// other 15 channels are live, so that every block scans a desk's worth of heartbeats and powers,
// follows its input's power, glides its gain and publishes. Mono and stereo; the summary sets it
// beside the bare cascade of the same run.
#include "Counters.h"
#include "ProcessRig.h"
#include "automix/AutomixProcessor.h"
#include "automix/engine/Exchange.h"
#include "qm/ChannelTableWriter.h"
#include "support/Signals.h"

#include <vector>

namespace velmarbench
{
namespace
{
constexpr int kDeskChannels = 16;
constexpr int kGroupA = 1;
constexpr float kOtherGain = 0.2f;
constexpr float kOtherPower = 1e-3f;   // about -30 dBFS of speech on each other microphone
constexpr int kBlocksBetweenBeats = 64; // the other channels' heartbeats, renewed well inside 400 ms
constexpr int kMaterialSeconds = 8;

std::vector<float> speech()
{
    constexpr double kPitchHz = 180.0, kFormant1Hz = 600.0, kFormant2Hz = 1800.0;
    constexpr float kPeak = 0.3f;
    return testsignals::talker(kPitchHz, kFormant1Hz, kFormant2Hz, kPeak, kMaterialSeconds * static_cast<int>(kRate),
                               kRate);
}

/** The 15 other live channels of the group, as their instances would keep them: in the table
    with a gain and a fresh heartbeat, and in the exchange file with a power. */
class OtherChannels
{
public:
    explicit OtherChannels(int heldChannel) : held(heldChannel)
    {
        for (int c = 0; c < qm::ChannelTable::kChannels && static_cast<int>(channels.size()) < kDeskChannels - 1; ++c)
            if (c != held)
                channels.push_back(c);
        beat();
    }

    /** Takes them and the instance's own row out again (it is released by then): live channels
        left behind would turn the Velmar cases that follow in this process from a flat, unfollowed
        EQ into one that follows a group of 16. */
    ~OtherChannels()
    {
        for (int c : channels)
            writer.clear(c);
        writer.clear(held);
    }

    void beat()
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (int c : channels)
        {
            writer.setChannel(c, kGroupA, kOtherGain, "Other", now);
            if (auto* exchange = automix::sharedExchange())
                automix::storePower(exchange->power[c], kOtherPower);
        }
    }

private:
    int held;
    std::vector<int> channels;
    qm::ChannelTableWriter writer;
};

void timeAutomix(benchmark::State& state, int channels)
{
    const int blockSize = static_cast<int>(state.range(0));
    automix::AutomixProcessor mixer;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!mixer.setBusesLayout(layout))
    {
        state.SkipWithError("QM Automix refused the layout");
        return;
    }
    mixer.setRateAndBufferSizeDetails(kRate, blockSize);
    mixer.prepareToPlay(kRate, blockSize);
    if (mixer.channel() < 0)
    {
        state.SkipWithError("QM Automix holds no channel of the table");
        return;
    }
    OtherChannels others(mixer.channel());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    LoopingSource source(speech());
    juce::MidiBuffer midi;
    int blocks = 0;
    for (auto _ : state)
    {
        if (++blocks == kBlocksBetweenBeats)
        {
            blocks = 0;
            others.beat();
        }
        source.fill(buffer);
        mixer.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    countFrames(state, blockSize);
    mixer.releaseResources();
}

void BM_AutomixMono(benchmark::State& state)
{
    timeAutomix(state, 1);
}

void BM_AutomixStereo(benchmark::State& state)
{
    timeAutomix(state, 2);
}

void automixBlockSizes(benchmark::internal::Benchmark* b)
{
    for (int size : {32, 64, 512})
        b->Arg(size);
}
} // namespace

BENCHMARK(BM_AutomixMono)->Apply(automixBlockSizes);
BENCHMARK(BM_AutomixStereo)->Apply(automixBlockSizes);
} // namespace velmarbench
