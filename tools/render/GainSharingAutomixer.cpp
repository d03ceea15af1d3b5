// Gain sharing per sample: one-pole power followers, shares of their sum, one-pole gain glides.
#include "render/GainSharingAutomixer.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmartools
{
GainSharingAutomixer::GainSharingAutomixer(int numChannels, double sampleRate)
    : powers(static_cast<size_t>(numChannels)),
      gains(static_cast<size_t>(numChannels),
            automix::OnePole(numChannels > 0 ? 1.0f / static_cast<float>(numChannels) : 0.0f))
{
    for (auto& power : powers)
        power.prepare(automix::kPowerMs, sampleRate);
    for (auto& gain : gains)
        gain.prepare(automix::kGainMs, sampleRate);
}

void GainSharingAutomixer::process(const float* const* inputs, int n, float* mix)
{
    juce::ScopedNoDenormals noDenormals; // the power followers decay towards zero in silence
    const size_t channels = gains.size();
    // Offline, silence drifts towards equal shares, as on an idle desk: the idle term is spread
    // evenly, so no share divides by zero.
    const float idleShare = channels > 0 ? automix::kIdlePower / static_cast<float>(channels) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float total = automix::kIdlePower;
        for (size_t c = 0; c < channels; ++c)
        {
            const float x = inputs[c][i];
            total += automix::followPower(powers[c], x * x);
        }
        float out = 0.0f;
        for (size_t c = 0; c < channels; ++c)
        {
            const float share = (powers[c].value() + idleShare) / total;
            out += gains[c].step(share) * inputs[c][i];
        }
        mix[i] = out;
    }
}
} // namespace velmartools
