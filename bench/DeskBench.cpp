// A desk in one process, as in a DAW: 16 microphone tracks, each through a QM Automix instance of
// its own, summed on a bus with Velmar on it, at 64-frame blocks, on the demo conversation's
// microphones. Times the 16 instances together and Velmar on its own within every block (the
// host's copying and summing of the tracks left out), and the desk's real-time factor.
#include "Counters.h"
#include "automix/AutomixProcessor.h"
#include "Processor.h"
#include "render/AudioFiles.h"

#include <chrono>
#include <memory>

namespace velmarbench
{
namespace
{
constexpr int kDeskTracks = 16;
constexpr double kTrackOffsetSeconds = 7.0; // tracks sharing a microphone start at different turns

/** The demo microphones, mono, or none when one cannot be read. */
std::vector<juce::AudioBuffer<float>> demoMicrophones()
{
    std::vector<juce::AudioBuffer<float>> mics;
    for (const char* talker : {"ada", "ben", "cora", "dev"})
    {
        velmartools::LoadedAudio loaded;
        juce::String error;
        const auto file = juce::File(VELMAR_DEMO_FOLDER).getChildFile(juce::String("mic-") + talker + ".flac");
        if (!velmartools::loadAudio(file, loaded, error) || loaded.sampleRate != kRate)
            return {};
        mics.push_back(velmartools::toMono(std::move(loaded.samples)));
    }
    return mics;
}

bool prepareMono(juce::AudioProcessor& processor, int blockSize)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    if (!processor.setBusesLayout(layout))
        return false;
    processor.setRateAndBufferSizeDetails(kRate, blockSize);
    processor.prepareToPlay(kRate, blockSize);
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Desk(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int blockSize = static_cast<int>(state.range(0));
    const auto mics = demoMicrophones();
    if (mics.empty())
    {
        state.SkipWithError("the demo microphones could not be read");
        return;
    }
    std::vector<std::unique_ptr<automix::AutomixProcessor>> mixers;
    for (int t = 0; t < kDeskTracks; ++t)
    {
        auto& mixer = *mixers.emplace_back(std::make_unique<automix::AutomixProcessor>());
        juce::AudioProcessor::TrackProperties track;
        track.name = "Track " + juce::String(t + 1);
        mixer.updateTrackProperties(track);
        if (!prepareMono(mixer, blockSize))
        {
            state.SkipWithError("QM Automix refused a mono layout");
            return;
        }
    }
    velmar::VelmarProcessor velmar;
    velmar.useLibrary(std::nullopt);
    if (!prepareMono(velmar, blockSize))
    {
        state.SkipWithError("Velmar refused a mono layout");
        return;
    }

    const int length = mics.front().getNumSamples();
    std::vector<juce::AudioBuffer<float>> tracks(kDeskTracks, juce::AudioBuffer<float>(1, blockSize));
    juce::AudioBuffer<float> bus(1, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    double automixSeconds = 0.0, velmarSeconds = 0.0;
    for (auto _ : state)
    {
        // The host's part, untimed: each track's block in, then the tracks summed onto the bus.
        for (int t = 0; t < kDeskTracks; ++t)
        {
            const auto& mic = mics[static_cast<size_t>(t) % mics.size()];
            const int offset = static_cast<int>(t / static_cast<int>(mics.size()) * kTrackOffsetSeconds * kRate);
            tracks[static_cast<size_t>(t)].copyFrom(0, 0, mic, 0, (position + offset) % (mic.getNumSamples() - blockSize),
                                                    blockSize);
        }
        const auto automixStart = Clock::now();
        for (int t = 0; t < kDeskTracks; ++t)
            mixers[static_cast<size_t>(t)]->processBlock(tracks[static_cast<size_t>(t)], midi);
        automixSeconds += secondsSince(automixStart);
        bus.clear();
        for (const auto& track : tracks)
            bus.addFrom(0, 0, track, 0, 0, blockSize);
        const auto velmarStart = Clock::now();
        velmar.processBlock(bus, midi);
        velmarSeconds += secondsSince(velmarStart);
        benchmark::DoNotOptimize(bus.getReadPointer(0));
        position = (position + blockSize) % (length - blockSize);
    }
    countFrames(state, blockSize);
    const double frames = static_cast<double>(state.iterations()) * blockSize;
    constexpr double kNanosecond = 1e-9;
    state.counters[kDeskAutomixPerFrame] = automixSeconds / frames / kNanosecond;
    state.counters[kDeskVelmarPerFrame] = velmarSeconds / frames / kNanosecond;
    state.counters[kRealtimeFactor] = frames / kRate / (automixSeconds + velmarSeconds);
    for (auto& mixer : mixers)
        mixer->releaseResources();
}
} // namespace

BENCHMARK(BM_Desk)->Arg(64);
} // namespace velmarbench
