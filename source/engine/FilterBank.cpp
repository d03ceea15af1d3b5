// Gain glide, redesign rule and in-place filtering of the EQ sections.
#include "engine/FilterBank.h"

#include <cmath>
#include <initializer_list>

namespace velmar
{
namespace
{
constexpr float kRedesignStepDb = 0.02f; // coefficients lag the smoothed gain by at most this
constexpr double kDeadState = 1e-12;     // below this a flat section's state is cleared
constexpr double kGlideSeconds = 0.08;

// One value per channel, side by side in one register (SSE2 on x86-64, NEON on arm64).
using Pair = double __attribute__((vector_size(2 * sizeof(double))));
using FloatPair = float __attribute__((vector_size(2 * sizeof(float))));

/** One section on both channels at once, coefficients and states held in registers. Its lanes
    equal the scalar loop bit for bit only while multiply-adds are not fused; the ISO C++ build
    mode keeps contraction off. */
struct StereoSection
{
    StereoSection(const Biquad& q, const double (&left)[2], const double (&right)[2])
        : b0{q.b0, q.b0}, b1{q.b1, q.b1}, b2{q.b2, q.b2}, a1{q.a1, q.a1}, a2{q.a2, q.a2},
          s1{left[0], right[0]}, s2{left[1], right[1]}
    {
    }

    /** runSection's recursion for one sample, each lane with the same operations in the same order. */
    Pair tick(Pair x)
    {
        const Pair y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void keep(double (&left)[2], double (&right)[2]) const
    {
        left[0] = s1[0];
        left[1] = s2[0];
        right[0] = s1[1];
        right[1] = s2[1];
    }

    Pair b0, b1, b2, a1, a2, s1, s2;
};

Pair load(const float* left, const float* right, int i)
{
    return Pair{left[i], right[i]};
}

void store(float* left, float* right, int i, Pair y)
{
    left[i] = static_cast<float>(y[0]);
    right[i] = static_cast<float>(y[1]);
}

/** A section's output as the next section reads it back from the buffer: rounded to float. */
Pair throughFloat(Pair y)
{
    return __builtin_convertvector(__builtin_convertvector(y, FloatPair), Pair);
}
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

bool FilterBank::idle(int channel, int section) const
{
    return gainApplied[section] == 0.0f && biquadState[channel][section][0] == 0.0
           && biquadState[channel][section][1] == 0.0;
}

void FilterBank::settle(int channel, int section)
{
    double& z1 = biquadState[channel][section][0];
    double& z2 = biquadState[channel][section][1];
    // A non-finite input would otherwise poison the recursion for ever.
    if (!std::isfinite(z1) || !std::isfinite(z2))
        z1 = z2 = 0.0;
    if (gainApplied[section] == 0.0f && std::abs(z1) < kDeadState && std::abs(z2) < kDeadState)
        z1 = z2 = 0.0;
}

void FilterBank::runSection(int channel, int section, float* samples, int n)
{
    const Biquad& q = biquadCoeffs[section];
    double s1 = biquadState[channel][section][0];
    double s2 = biquadState[channel][section][1];
    for (int i = 0; i < n; ++i)
    {
        const double x = samples[i];
        const double y = q.b0 * x + s1;
        s1 = q.b1 * x - q.a1 * y + s2;
        s2 = q.b2 * x - q.a2 * y;
        samples[i] = static_cast<float>(y);
    }
    biquadState[channel][section][0] = s1;
    biquadState[channel][section][1] = s2;
    settle(channel, section);
}

void FilterBank::filter(int channel, float* samples, int n)
{
    for (int c = 0; c < kNumFilters; ++c)
        if (!idle(channel, c))
            runSection(channel, c, samples, n);
}

void FilterBank::filterStereo(float* left, float* right, int n)
{
    int active[kNumFilters];
    int count = 0;
    bool together = n > 0;
    for (int c = 0; c < kNumFilters && together; ++c)
    {
        const bool leftIdle = idle(0, c);
        together = leftIdle == idle(1, c);
        if (!leftIdle)
            active[count++] = c;
    }
    if (!together)
    {
        // A section drains on one channel only (rare), or an empty chunk: channel by channel.
        filter(0, left, n);
        filter(1, right, n);
        return;
    }
    for (int k = 0; k + 1 < count; k += 2)
        runTwoSections(active[k], active[k + 1], left, right, n);
    if (count % 2 == 1)
        runOneSection(active[count - 1], left, right, n);
}

void FilterBank::runOneSection(int section, float* left, float* right, int n)
{
    StereoSection a(biquadCoeffs[section], biquadState[0][section], biquadState[1][section]);
    for (int i = 0; i < n; ++i)
        store(left, right, i, a.tick(load(left, right, i)));
    a.keep(biquadState[0][section], biquadState[1][section]);
    settle(0, section);
    settle(1, section);
}

void FilterBank::runTwoSections(int first, int second, float* left, float* right, int n)
{
    // The second section runs one sample behind the first, so the two recursions, which do not
    // wait on each other within a step, overlap. Each sees exactly what it would see section by
    // section: the first the input, the second the first's output rounded to float.
    StereoSection a(biquadCoeffs[first], biquadState[0][first], biquadState[1][first]);
    StereoSection b(biquadCoeffs[second], biquadState[0][second], biquadState[1][second]);
    Pair between = throughFloat(a.tick(load(left, right, 0)));
    for (int i = 1; i < n; ++i)
    {
        const Pair next = a.tick(load(left, right, i));
        store(left, right, i - 1, b.tick(between));
        between = throughFloat(next);
    }
    store(left, right, n - 1, b.tick(between));
    a.keep(biquadState[0][first], biquadState[1][first]);
    b.keep(biquadState[0][second], biquadState[1][second]);
    for (int section : {first, second})
    {
        settle(0, section);
        settle(1, section);
    }
}
} // namespace velmar
