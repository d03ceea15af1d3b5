// What a render learned about each voice: spectra before and after the voice's EQ curve, its
// target, and how far each lies from that target; as JSON and as a short table.
#pragma once

#include "engine/Engine.h"
#include "render/AudioFiles.h"
#include "render/Loudness.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace velmartools
{
/** Bands over which the deviation from the target is measured (about 160 Hz to 8 kHz). */
constexpr int kFirstDeviationBand = 4;
constexpr int kLastDeviationBand = 21;

struct VoiceSummary
{
    juce::String name;
    int slot = 0;
    int frames = 0;       // analysis frames learned
    float progress = 0.0f;
    float pitchHz = 0.0f; // 0 until the pitch is established
    float gains[velmar::kNumFilters] = {};
    float before[velmar::kNumBands] = {}; // learned long-term spectrum, dB
    float after[velmar::kNumBands] = {};  // that plus the cascade response of the gains, dB
    float target[velmar::kNumBands] = {}; // the voice's target for its pitch, dB
    double deviationBefore = 0.0;
    double deviationAfter = 0.0;
    bool fromLibrary = false;              // the voice started from the user's kept voice
    std::optional<double> earlyDeviation;  // over its first seconds of speech (--early), when it spoke

    bool learned() const { return frames > 0; }
};

/** RMS over the deviation bands of (level - target - their mean difference), in dB. */
double deviationDb(const float (&levelDb)[velmar::kNumBands], const float (&targetDb)[velmar::kNumBands]);

/** The mean of (level - target) over the deviation bands: what aligns a spectrum to its target. */
double meanOffsetDb(const float (&levelDb)[velmar::kNumBands], const float (&targetDb)[velmar::kNumBands]);

/** A spectrum through an EQ curve: each band plus the cascade's response at its centre. */
void throughEq(const float (&levelDb)[velmar::kNumBands], const float (&gainsDb)[velmar::kNumFilters],
               double sampleRate, float (&out)[velmar::kNumBands]);

/** Seconds as a person writes them: "5", "2.5". */
juce::String secondsText(double seconds);

/** Reads one slot of an engine that has finished rendering (message thread, audio stopped). */
VoiceSummary summariseVoice(const velmar::EngineView& engine, int slot, double sampleRate);

/** Where the render came from, for the report's header. */
struct RenderInfo
{
    juce::String mode; // "whole-bus" or "automix"
    double sampleRate = 0.0;
    double seconds = 0.0;
    int blockSize = 0;
    LoudnessFigures loudness;
    std::vector<DamagedInput> damagedInputs; // listed in the report only when there are any
    std::vector<std::string> libraryProblems; // the library's skipped files; listed only when there are any
    double earlySeconds = 0.0;               // --early's span; 0: no early deviations are reported
};

juce::String reportJson(const RenderInfo& info, const std::vector<VoiceSummary>& voices);

/** A report's JSON text: objects one property a line, lists of numbers on one line. */
juce::String formatReportJson(const juce::var& value);

/** A figure as the report gives it: two decimals. */
double reportRounded(double value);

/** One line per voice: frames, pitch, the deviation before and after, and over its first
    seconds when they were measured (earlySeconds > 0); and whether it came from the library. */
juce::String summaryText(const std::vector<VoiceSummary>& voices, double earlySeconds = 0.0);
} // namespace velmartools
