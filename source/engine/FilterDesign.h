// The EQ's section design (RBJ Audio EQ Cookbook shelves and peaks) and the response of a
// designed section. The filter bank, the curve fit and the graph all use this one rule.
#pragma once

#include "engine/Constants.h"

namespace velmar
{
/** Coefficients of one second-order section, divided by a0. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

/** Section c, of shape kSectionKinds[c], at gainDb, placed at min(kFiltHz[c], 0.45 * sampleRate). */
Biquad designSection(int section, double gainDb, double sampleRate);

/** The trigonometry of one response frequency: cos and sin of omega and 2 omega. Computed once
    for the frequencies the curve fit reads after every learned frame. */
struct ResponsePoint
{
    double cos1, cos2, sin1, sin2;

    static ResponsePoint at(double omega);
};

/** The section's magnitude response in dB at angular frequency omega (radians per sample). */
double responseDb(const Biquad& biquad, double omega);
double responseDb(const Biquad& biquad, const ResponsePoint& point);

/** Angular frequency of f Hz, with f capped at 0.49 * sampleRate as the analysis bands are. */
double cappedOmega(double frequencyHz, double sampleRate);

/** Summed response in dB of a designed cascade at angular frequency omega. */
double cascadeResponseDb(const Biquad (&sections)[kNumFilters], const ResponsePoint& point);

/** The sections whose |gain| exceeds 0.005 dB, designed once, for drawing a whole curve. */
class DrawnCascade
{
public:
    DrawnCascade(const float (&gainsDb)[kNumFilters], double sampleRate);

    /** Summed response in dB at f Hz (capped at 0.49 x the rate). */
    double responseDb(double frequencyHz) const;

private:
    Biquad sections[kNumFilters];
    int count = 0;
    double rate;
};

/** Summed response in dB of the sections whose |gain| exceeds 0.005 dB, at f Hz (for drawing). */
double cascadeResponseDb(const float (&gainsDb)[kNumFilters], double sampleRate, double frequencyHz);
} // namespace velmar
