// The EQ that acts on the audio: 11 fixed sections whose gains glide once per 32-sample chunk,
// filtered in place in double precision (transposed direct form II). Sections that sit at exactly
// 0 dB with dead states are skipped, so a flat bank leaves the signal bit-identical.
#pragma once

#include "engine/FilterDesign.h"

namespace velmar
{
class FilterBank
{
public:
    static constexpr int kMaxChannels = 2;

    /** Designs every section for its current gain at the new rate and clears the states. */
    void prepare(double newSampleRate);

    /** Moves each gain one step towards its target (coefficient kappa), redesigning the sections
        that moved more than 0.02 dB. Returns the largest |gainApplied|. */
    float glide(const float (&targets)[kNumFilters], float kappa);

    /** Filters n samples of one channel in place. */
    void filter(int channel, float* samples, int n);

    /** The per-chunk gain coefficient for 80 ms smoothing at the given rate. */
    static float glideCoefficient(double sampleRate);

    double sampleRate = 48000.0;
    float gainCurrent[kNumFilters] = {}; // smoothed gains in dB
    float gainApplied[kNumFilters] = {}; // the gains the coefficients were designed for
    Biquad biquadCoeffs[kNumFilters];
    double biquadState[kMaxChannels][kNumFilters][2] = {};

private:
    void design(int section);
};
} // namespace velmar
