// Section design and response evaluation, in double precision throughout.
#include "engine/FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Keeps w at or below 0.9 pi, so sin(w), and with it alpha, stays positive even at low sample
// rates.
constexpr double kMaxPlacement = 0.45;  // sections sit below 0.45 x the rate
constexpr double kMaxEvaluation = 0.49; // responses are read below 0.49 x the rate
constexpr double kPeakQ = 1.5;
constexpr double kResponseFloor = 1e-30; // keeps the logarithm finite at a notch
constexpr double kDrawThresholdDb = 0.005;
} // namespace

Biquad designSection(int section, double gainDb, double sampleRate)
{
    const auto index = static_cast<size_t>(section);
    const SectionKind kind = kSectionKinds[index];
    const double f = std::min(kFiltHz[index], kMaxPlacement * sampleRate);
    const double w = 2.0 * kPi * f / sampleRate;
    // A is the square root of the linear gain, hence 40 rather than 20: +12 dB gives A of about
    // 1.995, and the section reaches A * A, about 3.98. At 0 dB A is 1, the b and a terms match,
    // and the section passes its input unchanged.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double s = std::sin(w);
    const double k = std::cos(w);
    double b0, b1, b2, a0, a1, a2;

    if (kind != SectionKind::peak)
    {
        const double alpha = s * std::sqrt(2.0) / 2.0; // shelf slope 1
        const double twoSqrtAAlpha = 2.0 * std::sqrt(A) * alpha;
        if (kind == SectionKind::lowShelf)
        {
            // At zero frequency these terms sum to a ratio of A * A, the full gain; at half the
            // sample rate the ratio is 1.
            b0 = A * ((A + 1) - (A - 1) * k + twoSqrtAAlpha);
            b1 = 2 * A * ((A - 1) - (A + 1) * k);
            b2 = A * ((A + 1) - (A - 1) * k - twoSqrtAAlpha);
            a0 = (A + 1) + (A - 1) * k + twoSqrtAAlpha;
            a1 = -2 * ((A - 1) + (A + 1) * k);
            a2 = (A + 1) + (A - 1) * k - twoSqrtAAlpha;
        }
        else
        {
            // The low shelf mirrored in frequency: k changes sign throughout, and so do b1 and a1.
            b0 = A * ((A + 1) + (A - 1) * k + twoSqrtAAlpha);
            b1 = -2 * A * ((A - 1) + (A + 1) * k);
            b2 = A * ((A + 1) + (A - 1) * k - twoSqrtAAlpha);
            a0 = (A + 1) - (A - 1) * k + twoSqrtAAlpha;
            a1 = 2 * ((A - 1) - (A + 1) * k);
            a2 = (A + 1) - (A - 1) * k - twoSqrtAAlpha;
        }
    }
    else
    {
        const double alpha = s / (2.0 * kPeakQ);
        // Replacing A with 1 / A swaps the b and a terms, so a cut exactly inverts the boost of
        // the same size.
        b0 = 1 + alpha * A;
        b1 = -2 * k;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * k;
        a2 = 1 - alpha / A;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

ResponsePoint ResponsePoint::at(double omega)
{
    return {std::cos(omega), std::cos(2 * omega), std::sin(omega), std::sin(2 * omega)};
}

double responseDb(const Biquad& q, double omega)
{
    return responseDb(q, ResponsePoint::at(omega));
}

double responseDb(const Biquad& q, const ResponsePoint& point)
{
    const double c1 = point.cos1, c2 = point.cos2;
    const double s1 = point.sin1, s2 = point.sin2;
    const double nr = q.b0 + q.b1 * c1 + q.b2 * c2;
    // The true imaginary parts are negative; the sign is dropped because only their squares are
    // used.
    const double ni = q.b1 * s1 + q.b2 * s2;
    const double dr = 1 + q.a1 * c1 + q.a2 * c2;
    const double di = q.a1 * s1 + q.a2 * s2;
    // The ratio is of squared magnitudes, hence 10 and not 20. With a numerator of zero and a
    // denominator near 1 the result bottoms out around -300 dB.
    return 10.0 * std::log10((nr * nr + ni * ni + kResponseFloor) / (dr * dr + di * di + kResponseFloor));
}

double cappedOmega(double frequencyHz, double sampleRate)
{
    return 2.0 * kPi * std::min(kMaxEvaluation * sampleRate, frequencyHz) / sampleRate;
}

double cascadeResponseDb(const Biquad (&sections)[kNumFilters], const ResponsePoint& point)
{
    double total = 0.0;
    for (const auto& section : sections)
        total += responseDb(section, point);
    // Adding decibels equals multiplying the magnitudes of sections in series.
    return total;
}

DrawnCascade::DrawnCascade(const float (&gainsDb)[kNumFilters], double sampleRate) : rate(sampleRate)
{
    // A NaN gain fails this comparison too, so its section is left out.
    for (int j = 0; j < kNumFilters; ++j)
        if (std::abs(gainsDb[j]) > kDrawThresholdDb)
            sections[count++] = designSection(j, gainsDb[j], sampleRate);
}

double DrawnCascade::responseDb(double frequencyHz) const
{
    const auto point = ResponsePoint::at(cappedOmega(frequencyHz, rate));
    double total = 0.0;
    for (int j = 0; j < count; ++j)
        total += velmar::responseDb(sections[j], point);
    return total;
}

double cascadeResponseDb(const float (&gainsDb)[kNumFilters], double sampleRate, double frequencyHz)
{
    // Designs the sections anew on each call; for many frequencies, keep one DrawnCascade.
    return DrawnCascade(gainsDb, sampleRate).responseDb(frequencyHz);
}
} // namespace velmar
