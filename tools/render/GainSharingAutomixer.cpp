// Gain sharing per sample: one-pole power followers, shares of their sum, one-pole gain glides.
#include "render/GainSharingAutomixer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace velmartools
{
namespace
{
/** One-pole coefficient for a time constant in milliseconds. */
float onePole(float milliseconds, double sampleRate)
{
    return 1.0f - static_cast<float>(std::exp(-1000.0 / (milliseconds * sampleRate)));
}
} // namespace

GainSharingAutomixer::GainSharingAutomixer(int numChannels, double sampleRate)
    : powerCoefficient(onePole(kPowerMs, sampleRate)),
      gainCoefficient(onePole(kGainMs, sampleRate)),
      powers(static_cast<size_t>(numChannels), 0.0f),
      gains(static_cast<size_t>(numChannels), numChannels > 0 ? 1.0f / static_cast<float>(numChannels) : 0.0f)
{
}

void GainSharingAutomixer::process(const float* const* inputs, int n, float* mix)
{
    juce::ScopedNoDenormals noDenormals; // the power followers decay towards zero in silence
    const size_t channels = gains.size();
    // The idle term is spread evenly, so silence gives equal shares and no division by zero.
    const float idleShare = channels > 0 ? kIdlePower / static_cast<float>(channels) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float total = kIdlePower;
        for (size_t c = 0; c < channels; ++c)
        {
            const float x = inputs[c][i];
            powers[c] += (x * x - powers[c]) * powerCoefficient;
            total += powers[c];
        }
        float out = 0.0f;
        for (size_t c = 0; c < channels; ++c)
        {
            const float share = (powers[c] + idleShare) / total;
            gains[c] += (share - gains[c]) * gainCoefficient;
            out += gains[c] * inputs[c][i];
        }
        mix[i] = out;
    }
}
} // namespace velmartools
