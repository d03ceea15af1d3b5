// Learning a voice: the running mean of its band powers and of its pitch, the averaging window
// that the "speed" parameter sets, and the pitch search by autocorrelation.
#pragma once

#include "engine/RealFft.h"
#include "engine/VoiceRecords.h"

namespace velmar
{
namespace learning
{
/** Frames the averages span: speed seconds (0.4 x that for the whole bus), at least 4. */
int learnFrames(int slot, float speedSeconds, int hopSize, double sampleRate);

/** How many frames a restored voice counts as: half the speed time, at least 4. */
int restoreLength(float speedSeconds, int hopSize, double sampleRate);

/** Folds one frame's band powers into the profile (an exact mean, then an exponential one). */
void learnSpectrum(VoiceProfile& profile, const float (&bandPower)[kNumBands], int frames);

/** The pitch period in samples from a frame's magnitude spectrum (N / 2 + 1 bins in magnitudes,
    N + 2 floats of scratch in acf), or 0 when the frame has no clear periodicity. */
int findPitchLag(const float* magnitudes, float* acf, int fftSize, RealFft& fft, double sampleRate);

/** Folds a detected period into the profile's running mean of log2 pitch. */
void learnPitch(VoiceProfile& profile, int lag, double sampleRate, int frames);
} // namespace learning
} // namespace velmar
