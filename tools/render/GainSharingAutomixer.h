// A classic gain-sharing automixer over every microphone at once: each channel's gain is its
// share of the summed short-term power of all channels, smoothed, so the gains always add up to
// one. Built from the same pieces as the QM Automix plug-in.
#pragma once

#include "automix/engine/GainSharing.h"

#include <cstddef>
#include <vector>

namespace velmartools
{
class GainSharingAutomixer
{
public:
    GainSharingAutomixer(int numChannels, double sampleRate);

    /** Mixes n samples of every channel (inputs[c][i]) into mix[i] with the gliding gains. */
    void process(const float* const* inputs, int n, float* mix);

    int numChannels() const { return static_cast<int>(gains.size()); }
    float gain(int channel) const { return gains[static_cast<std::size_t>(channel)].value(); }

private:
    std::vector<automix::OnePole> powers;
    std::vector<automix::OnePole> gains;
};
} // namespace velmartools
