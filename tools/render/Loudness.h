// Integrated loudness (EBU R128, measured by libebur128) and the static gain that matches an
// output's loudness to its input's.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace velmartools
{
/** The integrated loudness of mono or stereo audio in LUFS; none when the audio is too short or
    too quiet for the gates to leave a block, or the meter cannot take its rate. */
std::optional<double> integratedLoudness(const juce::AudioBuffer<float>& audio, double sampleRate);

/** What a render reports about loudness. */
struct LoudnessFigures
{
    std::optional<double> inputLufs, outputLufs; // none when too quiet to measure
    std::optional<double> matchGainDb;           // the gain --match-loudness applied
};

struct LoudnessMatch
{
    double gainDb = 0.0;      // the gain applied
    double shortfallDb = 0.0; // how far it stops short of the match to keep the peak within full scale
};

/** The gain that brings audio at outputLufs to inputLufs. With withinFullScale, a boost is held
    down so that the peak stays at or under full scale: an integer file would clip it. */
LoudnessMatch loudnessMatch(double inputLufs, double outputLufs, float peak, bool withinFullScale);

/** "-23.0 LUFS", or "too quiet to measure". */
juce::String loudnessText(std::optional<double> lufs);
} // namespace velmartools
