// Saving and loading plug-in states in tests: the bytes, their XML, and slots with learned voices.
#pragma once

#include "Processor.h"
#include "support/EngineAccess.h"

#include <memory>

namespace statesupport
{
inline juce::MemoryBlock save(velmar::VelmarProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Gives null when the block does not hold JUCE's wrapped XML, so check the result before using it.
inline std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// The inverse of xmlOf: a test can save, edit the XML, wrap it again and load the result.
inline juce::MemoryBlock wrap(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

inline void load(velmar::VelmarProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

/** Makes a slot hold a learned voice. */
inline void learned(velmar::VelmarProcessor& p, int slot, const char* name, int n, float power = 1e-3f, float logPitch = 7.2f)
{
    // Must be a reference, since the voice is written straight into the engine's profile. No audio
    // is analysed, and fields not set below keep their values.
    auto& profile = engineOf(p).profiles[static_cast<size_t>(slot)];
    profile.name.assign(name);
    profile.n = n;
    profile.logPitch = logPitch;
    for (auto& s : profile.spectrum)
        s = power;
}

// One equal entry per band with two decimals, so -30 gives "-30.00 -30.00" and so on.
inline juce::String spectrumOf(float dB)
{
    juce::StringArray parts;
    for (int b = 0; b < velmar::kNumBands; ++b)
        parts.add(juce::String(dB, 2));
    return parts.joinIntoString(" ");
}

// The value is in the parameter's own units, not 0 to 1. The id must exist, as the pointer is used
// unchecked.
inline float raw(velmar::VelmarProcessor& p, const char* id)
{
    return p.state.getRawParameterValue(id)->load();
}
} // namespace statesupport
