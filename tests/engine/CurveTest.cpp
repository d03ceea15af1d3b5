// From a learned voice to 11 section gains: target, limits, fit and the overall cascade limit.
#include "engine/CurveFit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmar;

namespace
{
struct Curve
{
    // Wrapped in a struct because a plain array cannot be returned by value.
    float gains[kNumFilters] = {};
};

/** A voice whose spectrum sits off the target by a tilt, with a given pitch. */
VoiceMeasure tiltedVoice(float logPitch, float tiltDbPerBand, float offsetDb = -20.0f)
{
    VoiceMeasure voice;
    voice.logPitch = logPitch;
    float target[kNumBands];
    CurveFit::target(logPitch, target);
    // The target is in dB and the spectrum in power, hence the division by 10. The tilt pivots on
    // band 12: at 1 dB per band, band 2 sits 10 dB under the shifted target and band 22 10 dB over
    // it.
    for (int k = 0; k < kNumBands; ++k)
        voice.spectrum[k] = std::pow(10.0f, (target[k] + offsetDb + tiltDbPerBand * (k - 12)) / 10.0f);
    return voice;
}

Curve compute(const CurveFit& fit, const VoiceMeasure& voice, CurveLimits limits = {}, int floorFrames = 0,
              float noise = 0.0f)
{
    float floor[kNumBands];
    std::fill(std::begin(floor), std::end(floor), noise);
    Curve c;
    fit.compute(voice, limits, floor, floorFrames, c.gains);
    return c;
}

std::pair<double, double> cascadeExtremes(const Curve& c, double rate)
{
    Biquad sections[kNumFilters];
    // Sections overlap, so the limits can only be judged on their summed response, not on single
    // gains.
    for (int j = 0; j < kNumFilters; ++j)
        sections[j] = designSection(j, c.gains[j], rate);
    // Both extremes start at 0 dB, so a cascade that only cuts reports a highest value of 0.
    double lo = 0, hi = 0;
    // Steps of 2 % give about 280 points over eight octaves.
    for (double f = 62.5; f <= 16000; f *= 1.02)
    {
        const double r = cascadeResponseDb(sections, ResponsePoint::at(cappedOmega(f, rate)));
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    return {lo, hi};
}

struct CurveFixture : ::testing::Test
{
    CurveFit fit;
    CurveFixture() { fit.prepare(48000.0); }
};
} // namespace

TEST_F(CurveFixture, ATiltedVoiceGetsTheOppositeTilt)
{
    const Curve c = compute(fit, tiltedVoice(7.0f, 1.0f)); // too bright by 1 dB per band
    EXPECT_GT(c.gains[1], 2.0f);   // lows up
    EXPECT_LT(c.gains[9], -2.0f);  // highs down
    const Curve flat = compute(fit, tiltedVoice(7.0f, 0.0f));
    // The voice is 20 dB below the target throughout, yet the gains stay near zero: the fit
    // corrects the shape of the spectrum, not its level.
    for (float g : flat.gains)
        EXPECT_NEAR(g, 0.0f, 0.3f); // on target: nothing to do beyond the dead zone
}

TEST_F(CurveFixture, ToleranceWidensTheDeadZone)
{
    const VoiceMeasure voice = tiltedVoice(7.0f, 0.6f);
    CurveLimits strict, loose;
    strict.tol = 0.0f;
    loose.tol = 100.0f;
    const Curve a = compute(fit, voice, strict);
    const Curve b = compute(fit, voice, loose);
    double sumA = 0, sumB = 0;
    for (int j = 0; j < kNumFilters; ++j)
    {
        sumA += std::abs(a.gains[j]);
        sumB += std::abs(b.gains[j]);
    }
    // The same voice must get at least 5 dB less correction, summed over all sections, when the
    // tolerance is wide.
    EXPECT_GT(sumA, sumB + 5.0);
}

TEST_F(CurveFixture, NoBoostAllowedKeepsTheCascadeUnderThreeTenths)
{
    CurveLimits limits;
    limits.boost = 0.0f;
    const Curve c = compute(fit, tiltedVoice(7.0f, 1.5f), limits);
    for (float g : c.gains)
    {
        // A single section may still be positive with no boost allowed, as long as its neighbours
        // pull the sum back down.
        EXPECT_LE(g, 4.0f);
        EXPECT_GE(g, -(limits.cut + 4.0f));
    }
    // The cascade may exceed its limit by 0.3 dB; the further 0.05 is the test's own margin.
    EXPECT_LE(cascadeExtremes(c, 48000.0).second, 0.3 + 0.05);
}

TEST_F(CurveFixture, TheCascadeStaysWithinBoostAndCut)
{
    CurveLimits limits;
    limits.boost = 6.0f;
    limits.cut = 3.0f;
    // Tilts of both signs, so that boost and cut are each pushed against their limit at either end
    // of the spectrum. The limits differ, 6 and 3 dB, so swapping them would show.
    for (float tilt : {-2.0f, 2.0f, 4.0f})
    {
        const auto [lo, hi] = cascadeExtremes(compute(fit, tiltedVoice(7.3f, tilt), limits), 48000.0);
        EXPECT_GE(lo, -(3.0 + 0.3) - 0.1) << tilt;
        EXPECT_LE(hi, 6.0 + 0.3 + 0.1) << tilt;
    }
}

TEST_F(CurveFixture, FrequencyLimitsSwitchFiltersOff)
{
    CurveLimits limits;
    // With both limits at 1 kHz only section 5 is left, and the dip placed there gives it
    // something to correct.
    limits.flo = 1000.0f;
    limits.fhi = 1000.0f;
    VoiceMeasure dip = tiltedVoice(7.0f, 0.0f);
    dip.spectrum[12] *= 0.1f; // 10 dB down at 1 kHz
    const Curve c = compute(fit, dip, limits);
    for (int j = 0; j < kNumFilters; ++j)
    {
        if (j != 5)
        {
            EXPECT_EQ(c.gains[j], 0.0f) << j;
        }
    }
    EXPECT_NE(c.gains[5], 0.0f);

    CurveLimits none; // the defaults impose no limit
    CurveLimits nearly;
    // Slightly inside the defaults, yet no section may switch off or change, so the gains must
    // match to the bit.
    nearly.flo = 41.0f;
    nearly.fhi = 19900.0f;
    const Curve a = compute(fit, tiltedVoice(7.0f, 1.0f), none);
    const Curve b = compute(fit, tiltedVoice(7.0f, 1.0f), nearly);
    EXPECT_EQ(std::memcmp(a.gains, b.gains, sizeof(a.gains)), 0);
}

TEST_F(CurveFixture, NoiseFloorCapsBoostsAndSilenceGivesOnlyCuts)
{
    VoiceMeasure silent;
    const Curve c = compute(fit, silent, {}, 41, 0.0f);
    EXPECT_LE(cascadeExtremes(c, 48000.0).second, 0.3 + 0.05);

    // A voice right at its noise floor may not be boosted anywhere.
    const VoiceMeasure dull = tiltedVoice(7.0f, -1.5f);
    const Curve free = compute(fit, dull, {}, 40, 1.0f);
    // The noise floor takes effect only after more than 40 frames. The two calls differ by that
    // one frame, so the change in boost comes from the floor alone.
    const Curve capped = compute(fit, dull, {}, 41, 1.0f);
    EXPECT_GT(cascadeExtremes(free, 48000.0).second, 3.0);
    EXPECT_LT(cascadeExtremes(capped, 48000.0).second, 1.0); // only fit ripple remains
}

TEST_F(CurveFixture, PitchBeyondTheClampsChangesNothing)
{
    // Both pitches of a pair lie beyond the same clamp, in Hz. The spectrum is shared, so pitch is
    // the only input that could alter the gains.
    const std::pair<float, float> sameCurves[] = {{50.0f, 70.0f}, {270.0f, 300.0f}};
    for (auto [a, b] : sameCurves)
    {
        VoiceMeasure va = tiltedVoice(7.0f, 0.8f), vb = va;
        va.logPitch = std::log2(a);
        vb.logPitch = std::log2(b);
        const Curve ca = compute(fit, va), cb = compute(fit, vb);
        EXPECT_EQ(std::memcmp(ca.gains, cb.gains, sizeof(ca.gains)), 0) << a << " vs " << b;
    }
    float low[kNumBands], high[kNumBands];
    CurveFit::target(std::log2(100.0f), low);
    CurveFit::target(std::log2(250.0f), high);
    EXPECT_LT(low[22], high[22] + 4.0f); // the high target falls for higher voices
    EXPECT_NE(low[3], high[3]);          // the low end follows the pitch
}

TEST(CurveAt8k, SectionsAboveTheRangeMoveDownAndStayFinite)
{
    CurveFit fit;
    fit.prepare(8000.0);
    for (const auto& row : fit.fitMatrix)
        for (double v : row)
            EXPECT_TRUE(std::isfinite(v));
    // Section 8 must still reach its full 6 dB at 3600 Hz, which is 0.9 of the 4 kHz Nyquist
    // frequency.
    EXPECT_NEAR(responseDb(designSection(8, 6.0, 8000.0), 2 * M_PI * 3600 / 8000.0), 6.0, 1e-9);
    // 16 kHz cannot exist at this rate, so it is held at the same point as 3920 Hz, 0.98 of
    // Nyquist.
    EXPECT_DOUBLE_EQ(cappedOmega(16000.0, 8000.0), cappedOmega(3920.0, 8000.0));
    float floor[kNumBands] = {};
    float gains[kNumFilters];
    // Many bands lie above Nyquist here and share the capped frequency, and the fit must still
    // give usable gains.
    fit.compute(tiltedVoice(7.0f, 1.0f), {}, floor, 0, gains);
    for (float g : gains)
        EXPECT_TRUE(std::isfinite(g));
}
