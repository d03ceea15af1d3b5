// The EQ cascade written out plainly, one channel and one section at a time: the yardstick that the
// filter bank's faster loops must match bit for bit, and the benchmarks' baseline.
#pragma once

#include "engine/FilterBank.h"
#include "support/PieceProbe.h"

#include <cmath>

namespace reference
{
/** One sample through one transposed-direct-form-II section (states z), in double precision. */
inline float tick(const velmar::Biquad& q, double (&z)[2], float input)
{
    const double x = input;
    const double y = q.b0 * x + z[0];
    z[0] = q.b1 * x - q.a1 * y + z[1];
    z[1] = q.b2 * x - q.a2 * y;
    return static_cast<float>(y);
}

/** One section over n samples in place, its states held in locals for the run. */
inline void runSection(const velmar::Biquad& q, double (&states)[2], float* samples, int n)
{
    double z[2] = {states[0], states[1]};
    for (int i = 0; i < n; ++i)
        samples[i] = tick(q, z, samples[i]);
    states[0] = z[0];
    states[1] = z[1];
}

/** The bank's filtering rules, channel after channel: a flat section with dead states is skipped,
    a non-finite state is cleared, and a flat section's states under 1e-12 are cleared. Takes the
    gains and coefficients from a bank; keeps states of its own. */
class Cascade
{
public:
    static constexpr double kDeadState = 1e-12;

    void filter(velmar::FilterBank& bank, int channel, float* samples, int n)
    {
        for (int c = 0; c < velmar::kNumFilters; ++c)
        {
            auto& z = state[channel][c];
            double& z1 = z[0];
            double& z2 = z[1];
            const bool flat = bank.appliedGain(c) == 0.0f;
            if (flat && z1 == 0.0 && z2 == 0.0)
                continue;
            runSection(probe(bank).biquadCoeffs[c], z, samples, n);
            if (!std::isfinite(z1) || !std::isfinite(z2))
                z1 = z2 = 0.0;
            if (flat && std::abs(z1) < kDeadState && std::abs(z2) < kDeadState)
                z1 = z2 = 0.0;
        }
    }

    double state[velmar::FilterBank::kMaxChannels][velmar::kNumFilters][2] = {};
};
} // namespace reference
