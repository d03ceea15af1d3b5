// The pieces of a gain-sharing automixer: a channel's short-term power, its share of its group's
// summed power, and the gain that glides towards that share. The offline renderer mixes every
// channel in one loop; QM Automix runs one channel per plug-in and trades powers with the others.
#pragma once

namespace automix
{
/** Short-term power: about one pitch period of speech and more. */
constexpr float kPowerMs = 15.0f;
/** Gain smoothing, against zipper noise. */
constexpr float kGainMs = 20.0f;
/** Summed power (about -80 dBFS) under which a group counts as silent. */
constexpr float kIdlePower = 1.0e-8f;

/** One-pole coefficient for a time constant in milliseconds. */
float onePoleCoefficient(float milliseconds, double sampleRate);

/** A one-pole follower of the squared signal. */
class PowerFollower
{
public:
    void prepare(double sampleRate) { coefficient = onePoleCoefficient(kPowerMs, sampleRate); }
    void reset() { power = 0.0f; }

    float pushSquare(float square)
    {
        power += (square - power) * coefficient;
        return power;
    }
    float value() const { return power; }

private:
    float coefficient = 0.0f;
    float power = 0.0f;
};

/** A gain that glides towards its target share, one sample at a time. */
class GainGlide
{
public:
    explicit GainGlide(float initial = 0.0f) : gain(initial) {}
    void prepare(double sampleRate) { coefficient = onePoleCoefficient(kGainMs, sampleRate); }
    void set(float value) { gain = value; }

    float step(float target)
    {
        gain += (target - gain) * coefficient;
        return gain;
    }
    float value() const { return gain; }

private:
    float coefficient = 0.0f;
    float gain;
};

/** A power weight for a bias in dB: +3 dB doubles the channel's say in the share. */
float powerWeight(float decibels);
} // namespace automix
