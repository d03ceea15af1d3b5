// The curve maths: single precision for the band analysis, double for design and response.
#include "engine/CurveFit.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
namespace
{
// Sections are linearised at this gain: each one's response to +6 dB, divided by 6, stands for its
// effect per dB.
constexpr double kProbeGainDb = 6.0;
constexpr double kRidge = 0.03;        // keeps the normal matrix well conditioned
constexpr float kLevelFloor = 1e-20f;  // -200 dB for a silent band
constexpr float kPitchBottomHz = 106.3f;
constexpr float kPitchSpanOctaves = 0.9096927f; // 106.3 Hz .. about 200 Hz
constexpr float kLowestPitchHz = 75.0f;
constexpr float kHighestPitchHz = 260.0f;
constexpr float kRelativeTargetOnlyHz = 250.0f; // below this the pitch-relative table alone; it fades out an octave up
constexpr float kRelativeTableStartOctaves = 1.6666666f;
constexpr float kAlignLowHz = 290.0f, kAlignHighHz = 3200.0f; // loudness alignment bands 7..17
constexpr float kBelowVoice = 0.8f;     // bands under 0.8 f0 are left alone
constexpr int kNoiseTrustFrames = 41;   // frames before the noise floor limits boosts
constexpr float kNoiseMarginDb = 10.0f;
constexpr float kFitHeadroomDb = 4.0f;  // single sections may exceed the limits by this much
constexpr double kLimitSlackDb = 0.3;   // the cascade may exceed boost or cut by this much
constexpr int kFitPasses = 3;
constexpr double kCheckStartHz = 62.5;

float bandHz(int band)
{
    return static_cast<float>(bandCentreHz(band));
}
} // namespace

// Target level per band in dB for a mid-range pitch. Only differences between bands matter,
// because alignedDeviation removes the common offset.
const float CurveFit::kRefMed[kNumBands] = {-22.52f, -15.02f, -8.45f, -6.11f, 2.65f,  6.81f,  8.56f,
                                            7.81f,   6.28f,   6.07f,  2.82f,  -2.47f, -2.97f, -3.35f,
                                            -2.31f,  -3.16f,  -3.94f, -4.73f, -6.18f, -6.87f, -6.92f,
                                            -8.76f,  -10.63f, -15.46f, -24.55f};
// Change of the target across the whole pitch span, in dB. target() adds it times -0.5 to +0.5, so
// half of it applies at either end.
const float CurveFit::kRefDif[kNumBands] = {0,     0,     0,    0,     0,     0,     1.52f, -0.01f, 0.16f,
                                            -0.09f, 0.54f, 2.98f, 2.13f, -0.69f, -0.58f, 0.42f, -0.15f, -1.46f,
                                            -3.25f, -4.6f, -4.66f, -4.13f, -3.09f, -1.83f, -1.14f};
// Spread per band in dB, which sets the width of the dead zone in wantedBandGains.
const float CurveFit::kRefSd[kNumBands] = {6.2f, 3.4f, 2.7f, 4.4f, 2.8f, 2.3f, 2.0f, 2.5f, 2.6f,
                                           3.3f, 1.9f, 2.2f, 2.5f, 2.5f, 2.2f, 2.7f, 2.4f, 2.5f,
                                           2.4f, 3.1f, 2.5f, 3.2f, 3.5f, 3.6f, 3.5f};
// Target by distance from the pitch, in third-octave steps: entry 0 lies 5/3 octaves below f0,
// entry 5 at f0 itself and entry 13 8/3 octaves above it.
const float CurveFit::kRefRel[14] = {-37.46f, -33.26f, -24.06f, -5.81f, 3.04f, 8.52f, 7.08f,
                                     5.12f,   5.68f,   6.68f,   6.08f,  5.69f, 5.22f, 4.18f};

// Has to run before compute or designAll, and again when the rate changes: the section designs,
// response points and fit matrix all depend on it. The matrix is the ridge-regularised
// least-squares solution (M'M + ridge)^-1 M', so that each fit pass costs just one matrix product.
void CurveFit::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    for (int b = 0; b < kNumBands; ++b)
        bandPoints[b] = ResponsePoint::at(cappedOmega(bandCentreHz(b), sampleRate));
    // Sixth-octave steps, twice as fine as the bands, so that limitCascade also sees peaks between
    // band centres; point 6 is at 125 Hz.
    for (int i = 0; i < kCheckPoints; ++i)
        limitPoints[i] = ResponsePoint::at(cappedOmega(kCheckStartHz * std::pow(2.0, i / 6.0), sampleRate));

    // Response of each section at +6 dB, per band, in dB per dB of gain.
    double m[kNumBands][kNumFilters];
    for (int c = 0; c < kNumFilters; ++c)
    {
        const Biquad probe = designSection(c, kProbeGainDb, sampleRate);
        for (int b = 0; b < kNumBands; ++b)
            m[b][c] = responseDb(probe, bandPoints[b]) / kProbeGainDb;
    }

    // [Q | I] with Q = M'M + ridge, inverted by Gauss-Jordan with partial pivoting.
    double q[kNumFilters][2 * kNumFilters] = {};
    for (int c = 0; c < kNumFilters; ++c)
    {
        for (int d = 0; d < kNumFilters; ++d)
        {
            double sum = 0.0;
            for (int b = 0; b < kNumBands; ++b)
                sum += m[b][c] * m[b][d];
            // The ridge goes on the diagonal alone. It makes the matrix positive definite even
            // where neighbouring sections overlap so much that their columns look alike, at the
            // price of a fit that falls slightly short of the request.
            q[c][d] = sum + (c == d ? kRidge : 0.0);
        }
        q[c][kNumFilters + c] = 1.0;
    }
    for (int c = 0; c < kNumFilters; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < kNumFilters; ++r)
            if (std::abs(q[r][c]) > std::abs(q[pivot][c]))
                pivot = r;
        // Swaps whole rows, right half included, so that the half that began as the identity
        // records every operation and ends as the inverse.
        if (pivot != c)
            std::swap(q[pivot], q[c]);
        // Copied out first because the loop below overwrites q[c][c] with 1; factor further down
        // is copied for the same reason.
        const double divisor = q[c][c];
        for (double& v : q[c])
            v /= divisor;
        for (int r = 0; r < kNumFilters; ++r)
        {
            if (r == c)
                continue;
            const double factor = q[r][c];
            for (int k = 0; k < 2 * kNumFilters; ++k)
                q[r][k] -= factor * q[c][k];
        }
    }

    // Multiplies the inverse by M'. fitMatrix[c][b] is then the gain in dB that section c
    // contributes for each dB still missing in band b.
    for (int c = 0; c < kNumFilters; ++c)
        for (int b = 0; b < kNumBands; ++b)
        {
            double sum = 0.0;
            for (int d = 0; d < kNumFilters; ++d)
                sum += q[c][kNumFilters + d] * m[b][d];
            fitMatrix[c][b] = sum;
        }
}

void CurveFit::designAll(const float (&gains)[kNumFilters], Biquad (&sections)[kNumFilters]) const
{
    for (int j = 0; j < kNumFilters; ++j)
        sections[j] = designSection(j, gains[j], sampleRate);
}

void CurveFit::target(float logPitch, float (&targetDb)[kNumBands])
{
    // Pitch position -0.5 (106.3 Hz and below) .. +0.5 (about 200 Hz and above).
    const float f0 = std::exp2(logPitch);
    const float x = std::log2(f0 / kPitchBottomHz) / kPitchSpanOctaves;
    // For example, a logPitch of 7.13 (about 140 Hz) gives x = 0.44 and p = -0.06, which puts the
    // 1 kHz target at -2.97 + 2.13 * -0.06, about -3.1 dB.
    const float p = x < 0.0f ? -0.5f : std::min(1.0f, x) - 0.5f;
    const float fc = f0 < kLowestPitchHz ? kLowestPitchHz : std::min(kHighestPitchHz, f0);

    for (int k = 0; k < kNumBands; ++k)
    {
        const auto fk = static_cast<float>(bandCentreHz(k));
        float t = kRefMed[k] + kRefDif[k] * p;
        // Weight of the absolute table: 0 up to 250 Hz, 1/3 at 315 Hz, 2/3 at 397 Hz and 1 from
        // 500 Hz, where the pitch-relative table is no longer consulted.
        const float J = std::clamp(std::log2(fk / kRelativeTargetOnlyHz), 0.0f, 1.0f);
        if (J < 1.0f)
        {
            // Position in kRefRel, three entries an octave. For a 140 Hz voice the 62.5 Hz band
            // lies 1.16 octaves below the pitch, so G = 1.51 and rel is interpolated between
            // -33.26 and -24.06 to about -28.6 dB.
            const float G = std::clamp((std::log2(fk / fc) + kRelativeTableStartOctaves) * 3.0f, 0.0f, 13.0f);
            // Stopping at 12 keeps i + 1 inside the 14 entries; at G = 13 the fraction becomes 1
            // and yields the last entry.
            const int i = std::min(static_cast<int>(G), 12);
            const float rel = kRefRel[i] + (G - static_cast<float>(i)) * (kRefRel[i + 1] - kRefRel[i]);
            t = t * J + (1.0f - J) * rel;
        }
        targetDb[k] = t;
    }
}

// A positive deviation means the voice lacks level in that band and asks for a boost, a negative
// one asks for a cut. levelDb keeps the unaligned level, which wantedBandGains needs for its
// comparison with the noise floor.
void CurveFit::alignedDeviation(const VoiceMeasure& voice, float (&levelDb)[kNumBands], float (&deviationDb)[kNumBands])
{
    float targetDb[kNumBands];
    target(voice.logPitch, targetDb);
    float rawDeviationDb[kNumBands];
    for (int k = 0; k < kNumBands; ++k)
    {
        levelDb[k] = 10.0f * std::log10(voice.spectrum[k] + kLevelFloor);
        rawDeviationDb[k] = targetDb[k] - levelDb[k];
    }

    // The voice's loudness is its own business: the deviation is taken relative to its mean over
    // the bands that carry most of speech's energy.
    float alignSum = 0.0f;
    int alignCount = 0;
    for (int k = 0; k < kNumBands; ++k)
        if (bandHz(k) >= kAlignLowHz && bandHz(k) <= kAlignHighHz)
        {
            alignSum += rawDeviationDb[k];
            ++alignCount;
        }
    const float meanDeviationDb = alignSum / static_cast<float>(alignCount >= 2 ? alignCount : 1);

    const float f0 = std::exp2(voice.logPitch);
    // A 140 Hz voice has its edge at 112 Hz, so the bands at 62.5, 79 and 99 Hz are zeroed and 125
    // Hz is kept. Zeroing comes after the mean, and the later smoothing can still spread some
    // deviation back from the bands above.
    for (int k = 0; k < kNumBands; ++k)
        deviationDb[k] = bandHz(k) < kBelowVoice * f0 ? 0.0f : rawDeviationDb[k] - meanDeviationDb;
}

void CurveFit::wantedBandGains(const float (&deviationDb)[kNumBands], const float (&levelDb)[kNumBands],
                               const CurveLimits& limits, const float (&noiseFloor)[kNumBands], int floorFrames,
                               const FrequencyLimits& range, float (&wantedDb)[kNumBands])
{
    // Past either end the edge band stands in for its missing neighbours, so the weights still sum
    // to 9 and a constant deviation passes through unchanged.
    auto deviationAt = [&deviationDb](int k) { return deviationDb[std::clamp(k, 0, kNumBands - 1)]; };
    for (int k = 0; k < kNumBands; ++k)
    {
        // A 1-2-3-2-1 smoothing across neighbouring bands.
        const float smoothedDb = (deviationAt(k - 2) + 2.0f * deviationAt(k - 1) + 3.0f * deviationDb[k]
                                  + 2.0f * deviationAt(k + 1) + deviationAt(k + 2))
                               / 9.0f;

        float boostCeilingDb = limits.boost;
        if (floorFrames >= kNoiseTrustFrames)
        {
            // Never boost a band above 10 dB under its signal-to-noise ratio.
            const float headroomDb = levelDb[k] - 10.0f * std::log10(noiseFloor[k] + kLevelFloor) - kNoiseMarginDb;
            boostCeilingDb = headroomDb < 0.0f ? 0.0f : std::min(limits.boost, headroomDb);
        }
        // The tolerance is a dead zone around the reference, as wide as the band's natural spread.
        const float deadZoneDb = kRefSd[k] * limits.tol * 0.01f;
        // Only the part beyond the zone is corrected, so the gain grows from 0 without a jump at
        // its edge. With a spread of 2.5 dB and tol 50 the zone is 1.25 dB: a deviation of 3 dB
        // asks for 1.75 dB, one of 1 dB for nothing.
        const float beyondDeadZoneDb = smoothedDb > deadZoneDb    ? smoothedDb - deadZoneDb
                                     : (smoothedDb < -deadZoneDb ? smoothedDb + deadZoneDb : 0.0f);
        wantedDb[k] = beyondDeadZoneDb < -limits.cut ? -limits.cut : std::min(boostCeilingDb, beyondDeadZoneDb);
        // Checked after the smoothing, so that bands outside the range still inform their
        // neighbours but request nothing themselves.
        if (!range.contains(bandHz(k)))
            wantedDb[k] = 0.0f;
    }
}

// Turns 25 band requests into 11 section gains. One matrix product would not be enough: a
// section's response does not scale exactly with its gain, and clamped or switched-off sections
// leave a remainder that the others can partly make up in later passes.
void CurveFit::fitSections(const float (&wantedDb)[kNumBands], const CurveLimits& limits, const FrequencyLimits& range,
                           float (&gains)[kNumFilters]) const
{
    bool switchedOff[kNumFilters];
    for (int j = 0; j < kNumFilters; ++j)
        switchedOff[j] = !range.contains(kFiltHz[static_cast<size_t>(j)]);

    // Each pass fits the sections to what the cascade so far still misses.
    float residualDb[kNumBands];
    std::copy(std::begin(wantedDb), std::end(wantedDb), residualDb);
    std::fill(std::begin(gains), std::end(gains), 0.0f);
    // limits.cut is a positive amount, hence the sign. With cut and boost at 6 dB a single section
    // may reach 10 dB either way, and limitCascade then holds the sum to the real limits.
    const float lowest = -(limits.cut + kFitHeadroomDb);
    const float highest = limits.boost + kFitHeadroomDb;
    Biquad sections[kNumFilters];
    for (int pass = 0; pass < kFitPasses; ++pass)
    {
        for (int j = 0; j < kNumFilters; ++j)
        {
            if (switchedOff[j])
            {
                gains[j] = 0.0f;
                continue;
            }
            double step = 0.0;
            // All sections of a pass work from the same residual, which is renewed only after the
            // last of them has moved.
            for (int k = 0; k < kNumBands; ++k)
                step += fitMatrix[j][k] * residualDb[k];
            const float next = gains[j] + static_cast<float>(step);
            gains[j] = next < lowest ? lowest : std::min(highest, next);
        }
        if (pass == kFitPasses - 1)
            break;
        designAll(gains, sections);
        // Measured against the full request, not the previous residual, because the gains
        // accumulate over the passes and the cascade already contains the earlier steps.
        for (int k = 0; k < kNumBands; ++k)
            residualDb[k] = wantedDb[k] - static_cast<float>(cascadeResponseDb(sections, bandPoints[k]));
    }
}

void CurveFit::limitCascade(const CurveLimits& limits, float (&gains)[kNumFilters]) const
{
    // The cascade as a whole must stay within boost and cut (plus a little slack): all gains are
    // scaled down together until its response does.
    Biquad sections[kNumFilters];
    designAll(gains, sections);
    // Starting both extremes at 0 means a curve that only boosts has no cut to limit, and the
    // divisions below are reached only with a non-zero extreme.
    double highestDb = 0.0, lowestDb = 0.0;
    for (int i = 0; i < kCheckPoints; ++i)
    {
        const double response = cascadeResponseDb(sections, limitPoints[i]);
        highestDb = std::max(highestDb, response);
        lowestDb = std::min(lowestDb, response);
    }
    const double cutLimit = limits.cut + kLimitSlackDb;
    const double boostLimit = limits.boost + kLimitSlackDb;
    const double cutScale = lowestDb < -cutLimit ? cutLimit / -lowestDb : 1.0;
    const double boostScale = highestDb > boostLimit ? boostLimit / highestDb : 1.0;
    // One common factor keeps the shape of the curve. With a boost limit of 12 dB and a peak of 15
    // dB it is 12.3 / 15 = 0.82, and the cuts shrink by it too.
    const double cascadeScale = std::min(cutScale, boostScale);
    if (cascadeScale < 1.0)
        for (float& gain : gains)
            gain = static_cast<float>(gain * cascadeScale);
}

void CurveFit::compute(const VoiceMeasure& voice, const CurveLimits& limits, const float (&noiseFloor)[kNumBands],
                       int floorFrames, float (&gains)[kNumFilters]) const
{
    float levelDb[kNumBands], deviationDb[kNumBands], wantedDb[kNumBands];
    alignedDeviation(voice, levelDb, deviationDb);
    // A limit at its "none" setting opens that side completely, to 0 Hz or 1e9 Hz, so it excludes
    // no band or section.
    const FrequencyLimits range{limits.flo > params::kNoLowLimitHz ? limits.flo : 0.0f,
                                limits.fhi < params::kNoHighLimitHz ? limits.fhi : 1e9f};
    wantedBandGains(deviationDb, levelDb, limits, noiseFloor, floorFrames, range, wantedDb);
    // Overwrites whatever gains held. limitCascade has to follow, since it scales these finished
    // gains.
    fitSections(wantedDb, limits, range, gains);
    limitCascade(limits, gains);
}
} // namespace velmar
