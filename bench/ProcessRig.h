// What the audio-path benchmarks drive: a stereo buffer refilled from looping material before each
// block, and a velmar::Engine prepared at 48 kHz that processes it in place, as the host shell
// hands it a block.
#pragma once

#include "Counters.h"
#include "engine/Engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace velmarbench
{
constexpr int kStereo = 2; // channels of every benchmarked buffer

/** Material played round and round into both channels of a stereo buffer. */
class LoopingSource
{
public:
    explicit LoopingSource(std::vector<float> material) : samples(std::move(material)) {}

    void fill(juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples();)
        {
            const int n = std::min(buffer.getNumSamples() - i, static_cast<int>(samples.size() - position));
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                std::memcpy(buffer.getWritePointer(channel, i), samples.data() + position,
                            static_cast<size_t>(n) * sizeof(float));
            i += n;
            position = (position + static_cast<size_t>(n)) % samples.size();
        }
    }

private:
    std::vector<float> samples;
    size_t position = 0;
};

class ProcessRig
{
public:
    ProcessRig(int blockSize, std::vector<float> material) : buffer(kStereo, blockSize), source(std::move(material))
    {
        engine.prepare(kRate);
    }

    /** One host block: fresh input, then the engine in place. */
    void block()
    {
        source.fill(buffer);
        engine.process(buffer.getWritePointer(0), buffer.getWritePointer(1), buffer.getNumSamples(), settings);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    /** Untimed lead-in. */
    void run(double seconds)
    {
        for (double done = 0.0; done < seconds; done += buffer.getNumSamples() / kRate)
            block();
    }

    int blockSize() const { return buffer.getNumSamples(); }

    velmar::Engine engine;
    velmar::EngineSettings settings; // the parameters' defaults
    juce::AudioBuffer<float> buffer;
    LoopingSource source;
};

} // namespace velmarbench
