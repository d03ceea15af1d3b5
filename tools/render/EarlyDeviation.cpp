// The early deviation: the EQ each block applied, kept per speaking voice until its first seconds
// are over, and measured against the voice's learned spectrum and target once the render ends.
#include "render/EarlyDeviation.h"

#include <cmath>

namespace velmartools
{
// The gate, about 0.0056 as a linear gain, is the first level to beat, so a channel exactly at it
// does not count as speech. Between equal channels the lower index wins.
int speakingChannel(const juce::AudioBuffer<float>& audio, int start, int samples)
{
    const float gate = juce::Decibels::decibelsToGain(kSpeechGateDb);
    int loudest = -1;
    float loudestRms = gate;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        if (const float rms = audio.getRMSLevel(c, start, samples); rms > loudestRms)
        {
            loudest = c;
            loudestRms = rms;
        }
    return loudest;
}

EarlyDeviation::EarlyDeviation(int voices, double seconds, double sampleRate)
    : heard(static_cast<size_t>(voices)), spokenSamples(static_cast<size_t>(voices), 0),
      limitSamples(static_cast<int>(std::ceil(seconds * sampleRate))), rate(sampleRate)
{
}

void EarlyDeviation::addBlock(int speaker, int samples, const velmar::EngineView& engine)
{
    if (speaker < 0 || speaker >= static_cast<int>(heard.size()))
        return;
    auto& spoken = spokenSamples[static_cast<size_t>(speaker)];
    if (spoken >= limitSamples)
        return;
    // The last block is cut to fit: with a limit of 96000 samples and 95800 spoken, a block of 512
    // counts 200 and later ones are dropped.
    const int counted = std::min(samples, limitSamples - spoken);
    HeardBlock block{{}, counted};
    for (int f = 0; f < velmar::kNumFilters; ++f)
        block.gains[f] = engine.appliedGains[static_cast<size_t>(f)];
    heard[static_cast<size_t>(speaker)].push_back(block);
    spoken += counted;
}

// The spectrum and target arrive only here, so each block's gains are applied to them now. Blocks
// of 300 samples at 4 dB and 100 at 2 dB give 1400 / 400 = 3.5 dB.
std::optional<double> EarlyDeviation::deviationDb(int voice, const VoiceSummary& summary) const
{
    const auto& blocks = heard[static_cast<size_t>(voice)];
    // With no block the division at the end would be 0 / 0.
    if (blocks.empty())
        return std::nullopt;
    double weighted = 0.0;
    for (const auto& block : blocks)
    {
        float through[velmar::kNumBands];
        throughEq(summary.before, block.gains, rate, through);
        // Qualified because the member of the same name hides the free function here.
        weighted += velmartools::deviationDb(through, summary.target) * block.samples;
    }
    return weighted / spokenSamples[static_cast<size_t>(voice)];
}
} // namespace velmartools
