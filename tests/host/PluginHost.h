// Loads the built plug-in through JUCE's own VST3 and LV2 hosting.
#pragma once

#include "Hosting.h"

#include <memory>

namespace host
{
enum class Format
{
    vst3,
    lv2
};

inline const char* formatName(Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

/** Loads a plug-in of this build: a VST3 from its bundle, an LV2 by its URI. */
inline std::unique_ptr<juce::AudioPluginInstance> load(Format format, const char* vst3Path, const char* lv2Uri,
                                                       double sampleRate = 48000.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::String error;
    return loadPlugin(manager, formatName(format), format == Format::vst3 ? vst3Path : lv2Uri, sampleRate,
                      blockSize, error);
}

/** Loads the built Velmar. */
inline std::unique_ptr<juce::AudioPluginInstance> load(Format format, double sampleRate = 48000.0,
                                                       int blockSize = 512)
{
    return load(format, VELMAR_VST3_PATH, VELMAR_LV2_URI, sampleRate, blockSize);
}

/** Noise in [-0.5, 0.5), the same for a given seed. */
inline void fillNoise(juce::AudioBuffer<float>& buffer, int seed)
{
    juce::Random random(seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, random.nextFloat() - 0.5f);
}
} // namespace host
