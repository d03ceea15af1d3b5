// GraphSource: the graph's reads of the processor's published state and parameters.
#include "ui/GraphSource.h"

#include <cmath>

namespace
{
constexpr double kFallbackSampleRate = 48000.0; // before preparation the processor reports 0
constexpr float kBypassOn = 0.5f;               // choice "Bypass" is index 1
constexpr float kPercent = 0.01f;               // "amount" is in per cent
constexpr float kLowestLimitHz = 40.0f;         // the limits' defaults: the plot's edges
constexpr float kHighestLimitHz = 20000.0f;

size_t at(int slot)
{
    return static_cast<size_t>(slot);
}
} // namespace

GraphSource::GraphSource(VelmarProcessor& owner) : processor(owner) {}

std::vector<GraphSource::LiveVoice> GraphSource::liveVoices() const
{
    std::vector<LiveVoice> voices;
    voices.reserve(velmar::kNumSlots);
    for (int slot = 0; slot < velmar::kNumSlots; ++slot)
    {
        const auto& status = processor.slotStatus[at(slot)];
        if (status.active.load() == 1)
            voices.push_back({slot, status.share.load(), status.progress.load()});
    }
    return voices;
}

int GraphSource::dominantSlot() const
{
    return processor.dominantSlot.load();
}

bool GraphSource::triggered() const
{
    return processor.triggered == 1;
}

juce::String GraphSource::voiceName(int slot) const
{
    char bytes[velmar::kNameBytes];
    processor.profiles[at(slot)].name.read(bytes);
    return velmar::nameText(bytes);
}

float GraphSource::pitchHz(int slot) const
{
    return processor.slotStatus[at(slot)].pitchHz;
}

bool GraphSource::eqOff(int slot) const
{
    return processor.eqOff[at(slot)] != 0;
}

bool GraphSource::isTrigger(int slot) const
{
    return slot < velmar::kNumChannels && processor.eqOffDefault[at(slot)] != 0;
}

void GraphSource::voiceGains(int slot, Gains& gains) const
{
    const auto& bandGains = processor.slotStatus[at(slot)].bandGains;
    for (int j = 0; j < velmar::kNumFilters; ++j)
        gains[j] = bandGains[at(j)];
}

void GraphSource::appliedGains(Gains& gains) const
{
    for (int j = 0; j < velmar::kNumFilters; ++j)
        gains[j] = processor.appliedGains[at(j)];
}

float GraphSource::rawValue(const char* id, float fallback) const
{
    if (auto* value = processor.state.getRawParameterValue(id))
        return value->load();
    return fallback;
}

float GraphSource::limitHz(int handle) const
{
    return rawValue(handle == 0 ? "flo" : "fhi", handle == 0 ? kLowestLimitHz : kHighestLimitHz);
}

juce::RangedAudioParameter* GraphSource::limitParameter(int handle) const
{
    return processor.state.getParameter(handle == 0 ? "flo" : "fhi");
}

float GraphSource::voiceCurveScale() const
{
    return rawValue("bypass", 0.0f) > kBypassOn ? 0.0f : rawValue("amount", 0.0f) * kPercent;
}

double GraphSource::drawingSampleRate() const
{
    // The curves show what the filter bank applies, so they are designed at the bank's rate.
    const double rate = processor.preparedSampleRate();
    return rate > 0.0 && std::isfinite(rate) ? rate : kFallbackSampleRate;
}

void GraphSource::toggleVoiceEq(int slot)
{
    if (slot < 0 || slot >= velmar::kNumSlots)
        return;
    // The processor's timer and the state functions read the lists under the same lock.
    const juce::ScopedLock lock(processor.namesLock);
    const auto name = voiceName(slot);
    auto& flag = processor.eqOff[at(slot)];
    const bool wasOff = flag.load() == 1;
    processor.eqOnNames.removeString(name);
    processor.eqOffNames.removeString(name);
    (wasOff ? processor.eqOnNames : processor.eqOffNames).add(name);
    flag.store(wasOff ? 0 : 1);
}
