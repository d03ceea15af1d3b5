// Each voice's deviation from its target over its first seconds of speech: what a listener heard
// while the EQ was still learning the talker, or had started from a kept voice.
#pragma once

#include "render/VoiceReport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace velmartools
{
/** A block's speech: louder than this (RMS, dBFS) on some channel. */
constexpr float kSpeechGateDb = -45.0f;

/** The loudest channel over the block that carries speech, or -1 when none does. */
int speakingChannel(const juce::AudioBuffer<float>& audio, int start, int samples);

class EarlyDeviation
{
public:
    EarlyDeviation(int voices, double seconds, double sampleRate);

    /** One block: the voice that spoke in it (-1: none) and the gains the EQ applied to it. */
    void addBlock(int speaker, int samples, const velmar::EngineView& engine);

    /** The mean over the voice's first seconds of speech, weighted by samples, of the deviation
        of its learned spectrum through the EQ of each block from its target; nothing when the
        voice never spoke. */
    std::optional<double> deviationDb(int voice, const VoiceSummary& summary) const;

private:
    struct HeardBlock
    {
        float gains[velmar::kNumFilters];
        int samples;
    };
    std::vector<std::vector<HeardBlock>> heard; // per voice
    std::vector<int> spokenSamples;
    int limitSamples;
    double rate;
};
} // namespace velmartools
