// A real-input FFT whose transforms never allocate: out-of-place FFTW plans where the build links
// FFTW (its in-place real plans allocate a buffer on every run), JUCE's FFT otherwise.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

struct fftwf_plan_s; // FFTW's opaque plan, so this header reads the same with or without FFTW

namespace velmar
{
/** Allocates on a 64-byte boundary, which FFTW's SIMD codelets need. */
template <typename T>
struct FftAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment{64};

    FftAllocator() = default;
    template <typename U>
    FftAllocator(const FftAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, alignment); }
    template <typename U>
    bool operator==(const FftAllocator<U>&) const noexcept
    {
        return true;
    }
};

/** Arrays the transforms run on without a copy. */
using FftBuffer = std::vector<float, FftAllocator<float>>;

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
        not overlap. Arrays that are not FftBuffers cost a copy each. */
    void forward(const float* samples, float* bins);

    /** N + 2 floats of bins into N real samples, which may be the same array as the bins. */
    void inverse(const float* bins, float* samples);

private:
    int points;
    FftBuffer scratch;  // N + 2 floats: the inverse's input (FFTW overwrites it), or JUCE's work buffer
    FftBuffer stagedIn; // N floats where a caller's array lacks the alignment
    [[maybe_unused]] fftwf_plan_s* forwardPlan = nullptr; // unused by the JUCE path
    [[maybe_unused]] fftwf_plan_s* inversePlan = nullptr;
    struct JuceFft; // JUCE's transform, made only without FFTW: only that build includes juce_dsp
    std::unique_ptr<JuceFft> fallback;
};
} // namespace velmar
