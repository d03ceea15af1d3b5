// The pieces of a gain-sharing automixer: a channel's short-term power, its share of its group's
// summed power, and the gain that glides towards that share. The offline renderer mixes every
// channel in one loop; QM Automix runs one channel per plug-in and trades powers with the others.
#pragma once

#include <cmath>

namespace automix
{
/** Short-term power: about one pitch period of speech and more. */
constexpr float kPowerMs = 15.0f;
/** Gain smoothing, against zipper noise. */
constexpr float kGainMs = 20.0f;
/** Summed power (about -80 dBFS) under which a group counts as silent. */
constexpr float kIdlePower = 1.0e-8f;
/** The largest weighted power a channel counts with (+360 dBFS, beyond any signal that means
    anything): a plug-in upstream that blew up must not overflow the group's sum, and the powers
    of all 64 channels add up without reaching infinity. */
constexpr float kMaxPower = 1.0e36f;

/** One-pole coefficient for a time constant in milliseconds. */
float onePoleCoefficient(float milliseconds, double sampleRate);

/** A one-pole glide towards its input, one sample at a time: the short-term power follows the
    squared signal with kPowerMs, and the gain follows its share with kGainMs. */
class OnePole
{
public:
    explicit OnePole(float initial = 0.0f) : current(initial) {}
    void prepare(float milliseconds, double sampleRate) { coefficient = onePoleCoefficient(milliseconds, sampleRate); }
    void set(float value) { current = value; }

    float step(float target)
    {
        current += (target - current) * coefficient;
        return current;
    }
    float value() const { return current; }

private:
    float coefficient = 0.0f;
    float current;
};

/** One step of a power follower towards a squared sample. A square that is not finite (a NaN or
    infinite sample, or one so loud that its square overflows) counts as silence: one bad sample
    must not leave the follower, and with it every share of the group, at NaN for good. */
inline float followPower(OnePole& power, float square)
{
    return power.step(std::isfinite(square) ? square : 0.0f);
}

/** A power weight for a bias in dB: +3 dB doubles the channel's say in the share. */
float powerWeight(float decibels);
} // namespace automix
