// A real-input FFT whose transforms never allocate: out-of-place FFTW plans where the build links
// FFTW (its in-place real plans allocate a buffer on every run), JUCE's FFT otherwise.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

struct fftwf_plan_s; // FFTW's opaque plan, so this header reads the same with or without FFTW

namespace velmar
{
/** Same layout and scaling as juce::dsp::FFT's real-only transforms: the forward transform is the
    unnormalised DFT, bins 0 to N/2 as interleaved (re, im) pairs; the inverse divides by N. */
class RealFft
{
public:
    /** Plans a transform of 2^order points; allocates and takes a lock, so never on the audio thread. */
    explicit RealFft(int order);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return points; }

    /** N real samples into N + 2 floats of bins. The input is left as it was; the two arrays must
        not overlap. */
    void forward(const float* samples, float* bins);

    /** N + 2 floats of bins into N real samples, which may be the same array as the bins. */
    void inverse(const float* bins, float* samples);

private:
    int points;
    std::vector<float> scratch; // the inverse's input (FFTW overwrites it), or JUCE's work buffer
    [[maybe_unused]] fftwf_plan_s* forwardPlan = nullptr; // unused by the JUCE path
    [[maybe_unused]] fftwf_plan_s* inversePlan = nullptr;
    std::unique_ptr<juce::dsp::FFT> fallback;
};
} // namespace velmar
