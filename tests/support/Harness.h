// Drives a VelmarProcessor as a host would, with an automixer writing the real shared table.
#pragma once

#include "Processor.h"
#include "qm/ChannelTableWriter.h"
#include "support/EngineAccess.h"

#include <cstring>
#include <vector>

namespace testsupport
{
/** Gives the whole-bus voice a finished curve without learning, so its targets are these gains
    (times the amount). */
inline void giveWholeBusACurve(velmar::VelmarProcessor& p, const float (&gainsDb)[velmar::kNumFilters])
{
    engineOf(p).engine.holdCurve(velmar::kWholeBusSlot, gainsDb);
}

/** A voice as a saved state or the library brings it: every band at one power, pitch 2^7.5 Hz. */
inline velmar::SavedVoice savedVoice(const char* name, int n, float power)
{
    velmar::SavedVoice saved;
    std::strncpy(saved.name, name, sizeof(saved.name) - 1);
    for (float& s : saved.spectrum)
        s = power;
    saved.logPitch = 7.5f;
    saved.n = n;
    return saved;
}

struct Channel
{
    int index;
    const char* name;
    float gain;
};

class Harness
{
public:
    explicit Harness(double rate = 48000.0, int block = 512) : sampleRate(rate), blockSize(block)
    {
        writer.clearAll(); // no channel left over from an earlier test in this process
        processor.prepareToPlay(rate, block);
    }

    void setParameter(const char* id, float value)
    {
        auto* parameter = processor.parameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    /** Publishes the given channels in group A with fresh heartbeats (the rest are dead). */
    void automix(const std::vector<Channel>& channels, int group = 1)
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (const auto& c : channels)
            writer.setChannel(c.index, group, c.gain, c.name, now);
    }

    void refreshHeartbeats(const std::vector<Channel>& channels)
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (const auto& c : channels)
            writer.beat(c.index, now);
    }

    /** Processes a mono signal copied to both channels, block by block; returns the output of
        channel 0. The automixer channels get a fresh heartbeat before every block. */
    std::vector<float> run(const std::vector<float>& signal, const std::vector<Channel>& live = {},
                           int channels = 2)
    {
        std::vector<float> out(signal.size());
        juce::AudioBuffer<float> buffer(channels, blockSize);
        juce::MidiBuffer midi;
        for (size_t p = 0; p < signal.size(); p += static_cast<size_t>(blockSize))
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blockSize), signal.size() - p));
            buffer.setSize(channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                std::memcpy(buffer.getWritePointer(c), signal.data() + p, static_cast<size_t>(n) * sizeof(float));
            refreshHeartbeats(live);
            processor.processBlock(buffer, midi);
            std::memcpy(out.data() + p, buffer.getReadPointer(0), static_cast<size_t>(n) * sizeof(float));
        }
        return out;
    }

    velmar::VelmarProcessor processor;
    qm::ChannelTableWriter writer;
    double sampleRate;
    int blockSize;
};
} // namespace testsupport
