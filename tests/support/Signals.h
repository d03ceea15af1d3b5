// Synthetic test material: sines, sawtooth, noise and a speech-like voice.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace testsignals
{
constexpr double kTwoPi = 6.283185307179586;

// The phase is in radians and applies at sample 0. With phase 0, 12000 Hz at a rate of 48000 moves
// a quarter turn per sample: about 0, amplitude, 0, -amplitude.
inline std::vector<float> sine(double hz, float amplitude, int samples, double rate, double phase = 0.0)
{
    std::vector<float> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(kTwoPi * hz * i / rate + phase));
    return out;
}

inline std::vector<float> sawtooth(double hz, float amplitude, int samples, double rate)
{
    std::vector<float> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
    {
        // The fraction of the current period, worked out afresh from i so that no rounding error
        // builds up. 12000 Hz at 48000 gives 0, 0.25, 0.5, 0.75, hence -1, -0.5, 0, 0.5 times the
        // amplitude.
        const double phase = std::fmod(hz * i / rate, 1.0);
        out[static_cast<size_t>(i)] = amplitude * static_cast<float>(2.0 * phase - 1.0);
    }
    return out;
}

inline std::vector<float> noise(float amplitude, int samples, std::uint32_t seed = 1)
{
    // A fixed seed makes runs repeatable; signals that must differ need different seeds.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(static_cast<size_t>(samples));
    for (auto& v : out)
        v = uniform(random);
    return out;
}

/** A crude talker: a glottal-like pulse train at f0 with vibrato, through two resonances, gated
    into syllables. Different f0 and resonances give different voices. */
inline std::vector<float> talker(double f0, double formant1, double formant2, float amplitude, int samples,
                                 double rate, std::uint32_t seed = 7)
{
    std::vector<float> out(static_cast<size_t>(samples));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    double phase = 0.0;
    // Two-pole resonators.
    auto coefficients = [rate](double hz, double bandwidth, double& a1, double& a2) {
        // The pole radius stays below 1 for a positive bandwidth, so the ringing dies away: 120 Hz
        // at 48000 gives about 0.992.
        const double r = std::exp(-M_PI * bandwidth / rate);
        a1 = 2 * r * std::cos(kTwoPi * hz / rate);
        a2 = -r * r;
    };
    double a11, a12, a21, a22;
    coefficients(formant1, 120, a11, a12);
    coefficients(formant2, 200, a21, a22);
    double y11 = 0, y12 = 0, y21 = 0, y22 = 0;
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double f = f0 * (1.0 + 0.03 * std::sin(kTwoPi * 5.0 * t));
        // The frequency varies, so the phase has to be summed step by step. For f0 = 200 it swings
        // between 194 and 206 Hz.
        phase += f / rate;
        double excitation = 0.0;
        if (phase >= 1.0)
        {
            // Keeping the remainder instead of starting at 0 stops the pitch from drifting low.
            phase -= 1.0;
            excitation = 1.0;
        }
        excitation += 0.02 * jitter(random);
        const double r1 = excitation + a11 * y11 + a12 * y12;
        // The older output must be saved before the newer one overwrites it.
        y12 = y11;
        y11 = r1;
        const double r2 = r1 + a21 * y21 + a22 * y22;
        y22 = y21;
        y21 = r2;
        // Syllables of about 250 ms with short gaps.
        const double syllable = std::fmod(t, 0.3);
        // Half a sine over 0.25 s, then 0.05 s of silence: 1 at 0.125 s, 0 at 0.27 s. Only the
        // output is gated; pulses and resonators run on through the gap.
        const double gate = syllable < 0.25 ? std::sin(M_PI * syllable / 0.25) : 0.0;
        out[static_cast<size_t>(i)] = static_cast<float>(gate * r2);
    }
    // Every talker gets the same loudness, whatever its resonances: peak at the amplitude.
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::abs(v));
    // An empty or all-zero signal has no peak to divide by and is returned as it is.
    if (peak > 0.0f)
        for (float& v : out)
            v *= amplitude / peak;
    return out;
}
} // namespace testsignals
