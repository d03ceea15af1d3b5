// Gain glide, redesign rule and in-place filtering of the EQ sections.
#include "engine/FilterBank.h"

#include <cmath>

namespace velmar
{
namespace
{
constexpr float kRedesignStepDb = 0.02f; // coefficients lag the smoothed gain by at most this
constexpr double kDeadState = 1e-12;     // below this a flat section's state is cleared
constexpr double kGlideSeconds = 0.08;
} // namespace

void FilterBank::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    for (int c = 0; c < kNumFilters; ++c)
    {
        gainApplied[c] = gainCurrent[c];
        design(c);
    }
    for (auto& channel : biquadState)
        for (auto& section : channel)
            section[0] = section[1] = 0.0;
}

float FilterBank::glideCoefficient(double rate)
{
    return 1.0f - std::exp(-static_cast<float>(kChunkSize) / static_cast<float>(kGlideSeconds * rate));
}

void FilterBank::design(int section)
{
    biquadCoeffs[section] = designSection(section, gainApplied[section], sampleRate);
}

float FilterBank::glide(const float (&targets)[kNumFilters], float kappa)
{
    float largest = 0.0f;
    for (int c = 0; c < kNumFilters; ++c)
    {
        const float target = targets[c];
        float g = gainCurrent[c] + (target - gainCurrent[c]) * kappa;
        gainCurrent[c] = g;

        const bool landing = target == 0.0f && std::abs(g) < kRedesignStepDb;
        if (std::abs(g - gainApplied[c]) > kRedesignStepDb || (landing && gainApplied[c] != 0.0f))
        {
            if (landing)
            {
                // A gain heading for 0 dB lands on exactly 0 so the section can go idle.
                g = 0.0f;
                gainCurrent[c] = 0.0f;
            }
            gainApplied[c] = g;
            design(c);
        }
        largest = std::max(largest, std::abs(gainApplied[c]));
    }
    return largest;
}

void FilterBank::filter(int channel, float* samples, int n)
{
    for (int c = 0; c < kNumFilters; ++c)
    {
        double& z1 = biquadState[channel][c][0];
        double& z2 = biquadState[channel][c][1];
        const bool flat = gainApplied[c] == 0.0f;
        if (flat && z1 == 0.0 && z2 == 0.0)
            continue;

        const Biquad& q = biquadCoeffs[c];
        double s1 = z1, s2 = z2;
        for (int i = 0; i < n; ++i)
        {
            const double x = samples[i];
            const double y = q.b0 * x + s1;
            s1 = q.b1 * x - q.a1 * y + s2;
            s2 = q.b2 * x - q.a2 * y;
            samples[i] = static_cast<float>(y);
        }

        // A non-finite input would otherwise poison the recursion for ever.
        if (!std::isfinite(s1) || !std::isfinite(s2))
            s1 = s2 = 0.0;
        if (flat && std::abs(s1) < kDeadState && std::abs(s2) < kDeadState)
            s1 = s2 = 0.0;
        z1 = s1;
        z2 = s2;
    }
}
} // namespace velmar
