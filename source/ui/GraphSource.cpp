// GraphSource: the graph's reads of the processor's published state and parameters.
#include "ui/GraphSource.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace velmar
{
namespace
{
constexpr double kFallbackSampleRate = 48000.0; // before preparation the processor reports 0
constexpr float kBypassOn = 0.5f;               // choice "Bypass" is index 1
constexpr float kPercent = 0.01f;               // "amount" is in per cent

// Handle 0 is the low limit and any other number falls to the high one, so a "no handle" value of
// -1 would also give the high limit. GraphPlot filters out -1 before it asks for a parameter.
params::Index limitIndex(int handle)
{
    return handle == 0 ? params::flo : params::fhi;
}

// The cast does no range check: a negative slot turns into a huge index, so callers must pass a
// slot of 0 or more.
size_t at(int slot)
{
    return static_cast<size_t>(slot);
}
} // namespace

GraphSource::GraphSource(VelmarProcessor& owner) : processor(owner) {}

// Entries come out in slot order with inactive slots left out, so an entry's position is not its
// slot number; use its slot field. Each value is loaded on its own, so share and progress may stem
// from slightly different moments.
std::vector<GraphSource::LiveVoice> GraphSource::liveVoices() const
{
    std::vector<LiveVoice> voices;
    voices.reserve(kNumSlots);
    for (int slot = 0; slot < kNumSlots; ++slot)
    {
        const auto& status = processor.view().slotStatus[at(slot)];
        if (status.active.load() == 1)
            voices.push_back({slot, status.share.load(), status.progress.load()});
    }
    return voices;
}

int GraphSource::dominantSlot() const
{
    return processor.view().dominantSlot.load();
}

bool GraphSource::triggered() const
{
    return processor.view().triggered == 1;
}

juce::String GraphSource::voiceName(int slot) const
{
    return processor.view().voiceName(slot);
}

float GraphSource::pitchHz(int slot) const
{
    return processor.view().slotStatus[at(slot)].pitchHz;
}

bool GraphSource::eqOff(int slot) const
{
    return processor.view().eqOff[at(slot)] != 0;
}

bool GraphSource::isTrigger(int slot) const
{
    // The bound is tested first because slots from kNumChannels up must not index eqOffDefault;
    // they are never triggers.
    return slot < kNumChannels && processor.view().eqOffDefault[at(slot)] != 0;
}

void GraphSource::voiceGains(int slot, Gains& gains) const
{
    const auto& bandGains = processor.view().slotStatus[at(slot)].bandGains;
    for (int j = 0; j < kNumFilters; ++j)
        gains[j] = bandGains[at(j)];
}

void GraphSource::appliedGains(Gains& gains) const
{
    for (int j = 0; j < kNumFilters; ++j)
        gains[j] = processor.view().appliedGains[at(j)];
}

// The value is in the parameter's own units, such as hertz or per cent, not normalised to 0..1.
// The fallback is used when the state has no parameter of that id.
float GraphSource::rawValue(const char* id, float fallback) const
{
    if (auto* value = processor.state.getRawParameterValue(id))
        return value->load();
    return fallback;
}

float GraphSource::limitHz(int handle) const
{
    return rawValue(params::id(limitIndex(handle)), params::of(limitIndex(handle)).defaultValue);
}

// Can be null when the state has no such parameter, so callers test it before use.
juce::RangedAudioParameter* GraphSource::limitParameter(int handle) const
{
    return processor.state.getParameter(params::id(limitIndex(handle)));
}

float GraphSource::voiceCurveScale() const
{
    // With amount at 50 the scale is 0.5, so GraphPlot draws a 6 dB gain of a voice with share 0.4
    // at 6 * 0.4 * 0.5 = 1.2 dB.
    return rawValue(params::id(params::bypass), 0.0f) > kBypassOn ? 0.0f
                                                                  : rawValue(params::id(params::amount), 0.0f) * kPercent;
}

double GraphSource::drawingSampleRate() const
{
    // The curves show what the filter bank applies, so they are designed at the bank's rate.
    const double rate = processor.preparedSampleRate();
    // A NaN rate fails the first comparison and an infinite one the second, so both take the
    // fallback, as zero and negative rates do.
    return rate > 0.0 && std::isfinite(rate) ? rate : kFallbackSampleRate;
}

void GraphSource::toggleVoiceEq(int slot)
{
    processor.toggleVoiceEq(slot);
}

bool GraphSource::fromLibrary(int slot) const
{
    return processor.view().slotStatus[at(slot)].fromLibrary != 0;
}

const LibraryContents& GraphSource::library() const
{
    return processor.libraryContents();
}

bool GraphSource::isKept(const juce::String& name) const
{
    const auto bytes = name.toStdString();
    const auto& voices = library().voices;
    return std::any_of(voices.begin(), voices.end(), [&bytes](const KeptVoice& kept) {
        // The length is capped at the field's size, so a name that fills it without a terminating
        // zero is not read past its end. The match is on exact bytes, so case matters.
        return std::string_view(kept.voice.name, ::strnlen(kept.voice.name, sizeof(kept.voice.name))) == bytes;
    });
}

bool GraphSource::keepVoice(int slot, juce::String& problem)
{
    std::string why;
    const bool done = processor.keepVoice(slot, why);
    // Set on success too, replacing whatever text the caller passed in. Decoding as UTF-8 keeps
    // non-ASCII characters intact.
    problem = juce::String::fromUTF8(why.c_str());
    return done;
}

bool GraphSource::forgetVoice(const juce::String& name, juce::String& problem)
{
    std::string why;
    const bool done = processor.forgetVoice(name.toStdString(), why);
    problem = juce::String::fromUTF8(why.c_str());
    return done;
}

void GraphSource::reloadLibrary()
{
    processor.reloadLibrary();
}

juce::String GraphSource::tableProblem() const
{
    return processor.tableProblem();
}
} // namespace velmar
