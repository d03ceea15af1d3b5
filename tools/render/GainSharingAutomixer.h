// A classic gain-sharing automixer: each channel's gain is its share of the summed short-term
// power of all channels, smoothed, so the gains always add up to one.
#pragma once

#include <cstddef>
#include <vector>

namespace velmartools
{
class GainSharingAutomixer
{
public:
    static constexpr float kPowerMs = 15.0f; // short-term power: about one pitch period of speech and more
    static constexpr float kGainMs = 20.0f;  // gain smoothing, against zipper noise
    /** Summed power (about -80 dBFS) under which the shares drift towards equal, as on an idle desk. */
    static constexpr float kIdlePower = 1.0e-8f;

    GainSharingAutomixer(int numChannels, double sampleRate);

    /** Mixes n samples of every channel (inputs[c][i]) into mix[i] with the gliding gains. */
    void process(const float* const* inputs, int n, float* mix);

    int numChannels() const { return static_cast<int>(gains.size()); }
    float gain(int channel) const { return gains[static_cast<std::size_t>(channel)]; }

private:
    float powerCoefficient;
    float gainCoefficient;
    std::vector<float> powers;
    std::vector<float> gains;
};
} // namespace velmartools
