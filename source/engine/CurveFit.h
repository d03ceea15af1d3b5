// Turns a learned voice (25-band long-term spectrum and pitch) into the gains of the 11 EQ
// sections: a pitch-adjusted target, loudness alignment, smoothing, the user's limits, a
// three-pass least-squares fit and an overall limit on the cascade.
#pragma once

#include "engine/FilterDesign.h"
#include "engine/Parameters.h"

namespace velmar
{
/** The user's limits, in their own units, read once per curve. */
struct CurveLimits
{
    float boost = params::of(params::boost).defaultValue; // dB
    float cut = params::of(params::cut).defaultValue;     // dB
    float tol = params::of(params::tol).defaultValue;     // percent
    float flo = params::of(params::flo).defaultValue;     // Hz; see params::kNoLowLimitHz
    float fhi = params::of(params::fhi).defaultValue;     // Hz; see params::kNoHighLimitHz
};

/** What the curve is computed from. */
struct VoiceMeasure
{
    float spectrum[kNumBands] = {}; // linear long-term band powers
    float logPitch = kInitialLogPitch;
};

class CurveFit
{
public:
    /** Builds fitMatrix for the rate (allocation-free afterwards). */
    void prepare(double newSampleRate);

    /** The 11 section gains in dB for a voice, given the noise floor and how long it was tracked. */
    void compute(const VoiceMeasure& voice, const CurveLimits& limits, const float (&noiseFloor)[kNumBands],
                 int floorFrames, float (&gains)[kNumFilters]) const;

    /** The target level in dB of each band for a voice of this pitch (before loudness alignment). */
    static void target(float logPitch, float (&targetDb)[kNumBands]);

    /** Reference target spectrum of a voice in the middle of the pitch range, its change per unit of
        pitch position, and each band's dead-zone width at 100 % tolerance (dB). */
    static const float kRefMed[kNumBands];
    static const float kRefDif[kNumBands];
    static const float kRefSd[kNumBands];
    /** Pitch-relative low-frequency target in third-octave steps from 5/3 octave under f0. */
    static const float kRefRel[14];

    /** The band-to-gain map: row = section, column = band (ridge least squares). */
    double fitMatrix[kNumFilters][kNumBands] = {};
    double sampleRate = 48000.0;

private:
    /** The frequencies the user's low and high limits leave to the EQ. */
    struct FrequencyLimits
    {
        float lowHz;
        float highHz;
        bool contains(double hz) const { return !(hz < lowHz || hz > highHz); }
    };

    /** Each band's level, and its deviation from the pitch-adjusted target relative to the
        voice's mean deviation over the speech bands; zero below the voice. */
    static void alignedDeviation(const VoiceMeasure& voice, float (&levelDb)[kNumBands], float (&deviationDb)[kNumBands]);
    /** The per-band gains the EQ should make: the smoothed deviation outside the tolerance's dead
        zone, within cut, boost and the noise floor's headroom, and zero outside the range. */
    static void wantedBandGains(const float (&deviationDb)[kNumBands], const float (&levelDb)[kNumBands],
                                const CurveLimits& limits, const float (&noiseFloor)[kNumBands], int floorFrames,
                                const FrequencyLimits& range, float (&wantedDb)[kNumBands]);
    /** The section gains whose cascade best matches the wanted band gains (three least-squares passes). */
    void fitSections(const float (&wantedDb)[kNumBands], const CurveLimits& limits, const FrequencyLimits& range,
                     float (&gains)[kNumFilters]) const;
    /** Scales all gains down together until the cascade stays within boost and cut. */
    void limitCascade(const CurveLimits& limits, float (&gains)[kNumFilters]) const;
    void designAll(const float (&gains)[kNumFilters], Biquad (&sections)[kNumFilters]) const;

    static constexpr int kCheckPoints = 49; // sixth-octave steps from 62.5 Hz to 16 kHz

    ResponsePoint bandPoints[kNumBands] = {};     // where the fit reads the cascade
    ResponsePoint limitPoints[kCheckPoints] = {}; // where the overall limit reads it
};
} // namespace velmar
