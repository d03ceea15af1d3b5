// Plays a signal through a hosted plug-in block by block, as a host's audio callback would, and
// reads the thread's CPU clock around it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace peers
{
/** CPU time of the calling thread: other threads, and time the machine gives to other processes,
    do not count. */
inline std::int64_t threadCpuNs()
{
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

inline int channelsOf(const juce::AudioPluginInstance& plugin)
{
    return std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

/** Plays source through plugin (none: only the copying) in blocks of work's length, processing in
    place in work. A mono work buffer takes the source's first channel. After each block,
    after(start, frames, work) sees the output. Returns the thread CPU nanoseconds spent, copying
    in included. */
template <typename After>
std::int64_t play(juce::AudioPluginInstance* plugin, const juce::AudioBuffer<float>& source,
                  juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, After&& after)
{
    const int blockSize = work.getNumSamples();
    const int total = source.getNumSamples();
    const std::int64_t begin = threadCpuNs();
    for (int start = 0; start < total; start += blockSize)
    {
        const int frames = std::min(blockSize, total - start);
        // A view of the first frames of work: no allocation, so the tail block costs nothing more.
        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), work.getNumChannels(), frames);
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom(c, 0, source, std::min(c, source.getNumChannels() - 1), start, frames);
        if (plugin != nullptr)
            plugin->processBlock(block, midi);
        after(start, frames, static_cast<const juce::AudioBuffer<float>&>(block));
    }
    return threadCpuNs() - begin;
}

/** play() with nothing to do after each block: the timed passes. */
inline std::int64_t play(juce::AudioPluginInstance* plugin, const juce::AudioBuffer<float>& source,
                         juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    return play(plugin, source, work, midi, [](int, int, const juce::AudioBuffer<float>&) {});
}
} // namespace peers
