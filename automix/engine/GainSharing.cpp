// Coefficients for the gain-sharing followers.
#include "automix/engine/GainSharing.h"

#include <cmath>

namespace automix
{
float onePoleCoefficient(float milliseconds, double sampleRate)
{
    // 15 ms at 48 kHz spans 720 samples, so each step covers about 0.0014 of the remaining
    // distance.
    return 1.0f - static_cast<float>(std::exp(-1000.0 / (milliseconds * sampleRate)));
}

float powerWeight(float decibels)
{
    // A NaN or infinite bias counts as 0 dB.
    return std::isfinite(decibels) ? std::pow(10.0f, decibels / 10.0f) : 1.0f;
}
} // namespace automix
