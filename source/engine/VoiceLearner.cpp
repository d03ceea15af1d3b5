// Learning maths; the decision of when to learn lives with the block pipeline.
#include "engine/VoiceLearner.h"

#include <algorithm>
#include <cmath>

namespace velmar::learning
{
namespace
{
constexpr float kWholeBusFactor = 0.4f; // the whole bus mixes voices, so it forgets faster
constexpr int kShortestWindow = 5;      // below this the window falls back to...
constexpr int kFallbackWindow = 4;      // ...four frames
constexpr double kHighestPitchHz = 350.0;
constexpr double kLowestPitchHz = 70.0;
constexpr float kVoicedShare = 0.5f;    // the period peak must exceed half the frame energy
constexpr float kNearPeak = 0.9f;       // the first local maximum within 10 % of the peak wins
} // namespace

int learnFrames(int slot, float speedSeconds, int hopSize, double sampleRate)
{
    const float t = static_cast<float>(hopSize) / static_cast<float>(sampleRate);
    const float factor = slot == kWholeBusSlot ? kWholeBusFactor : 1.0f;
    const int frames = static_cast<int>(factor * speedSeconds / t);
    return frames < kShortestWindow ? kFallbackWindow : frames;
}

int restoreLength(float speedSeconds, int hopSize, double sampleRate)
{
    const int frames = static_cast<int>(sampleRate * (speedSeconds * 0.5) / hopSize);
    return frames < kShortestWindow ? kFallbackWindow : frames;
}

void learnSpectrum(VoiceProfile& profile, const float (&bandPower)[kNumBands], int frames)
{
    const int n = profile.n + 1;
    profile.n = n;
    const float w = 1.0f / static_cast<float>(std::min(frames, n));
    for (int b = 0; b < kNumBands; ++b)
    {
        auto& s = profile.spectrum[static_cast<size_t>(b)];
        s = s + w * (bandPower[b] - s);
    }
}

int findPitchLag(const float* magnitudes, float* acf, int fftSize, RealFft& fft, double sampleRate)
{
    // The power spectrum's inverse transform is the circular autocorrelation of the frame.
    const int half = fftSize / 2;
    for (int j = 0; j <= half; ++j)
    {
        acf[2 * j] = magnitudes[j] * magnitudes[j];
        acf[2 * j + 1] = 0.0f;
    }
    fft.inverse(acf, acf);

    const int minLag = static_cast<int>(sampleRate / kHighestPitchHz);
    const int maxLag = std::min(static_cast<int>(sampleRate / kLowestPitchHz), half - 1);
    if (maxLag < minLag)
        return 0;

    float peak = 0.0f;
    for (int lag = minLag; lag <= maxLag; ++lag)
        peak = std::max(peak, acf[lag]);
    if (!(peak > kVoicedShare * acf[0]))
        return 0;

    for (int lag = minLag; lag <= maxLag; ++lag)
        if (acf[lag] >= kNearPeak * peak && acf[lag] >= acf[lag - 1] && acf[lag] >= acf[lag + 1])
            return lag;
    return 0;
}

void learnPitch(VoiceProfile& profile, int lag, double sampleRate, int frames)
{
    const int count = profile.pitchCount + 1;
    profile.pitchCount = count;
    const float logPitch = profile.logPitch;
    const float detected = static_cast<float>(std::log2(sampleRate / lag));
    profile.logPitch = logPitch + (detected - logPitch) / static_cast<float>(std::min(frames, count));
}
} // namespace velmar::learning
