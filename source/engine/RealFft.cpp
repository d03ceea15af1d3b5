// Plans out of place, so that FFTW's executions need no buffer of their own; the caller's arrays
// go to the new-array execute functions, planned unaligned because vectors give no SIMD alignment.
#include "engine/RealFft.h"

#include <algorithm>
#include <cstring>

#if JUCE_DSP_USE_STATIC_FFTW
    #include <fftw3.h>

    #include <mutex>
#endif

namespace velmar
{
#if JUCE_DSP_USE_STATIC_FFTW
namespace
{
// FFTW's planner and plan destruction are not thread-safe, and several instances may prepare at
// once. (JUCE's own FFT takes a lock of its own; nothing here builds one.)
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Estimated, not measured, plans: the same algorithm on every run gives the same bits.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;
} // namespace

RealFft::RealFft(int order) : points(1 << order), scratch(static_cast<size_t>(points) + 2)
{
    std::vector<float> samples(static_cast<size_t>(points));
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch.data());
    const std::lock_guard<std::mutex> guard(plannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d(points, samples.data(), bins, kPlanFlags);
    inversePlan = fftwf_plan_dft_c2r_1d(points, bins, samples.data(), kPlanFlags);
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> guard(plannerLock());
    fftwf_destroy_plan(forwardPlan);
    fftwf_destroy_plan(inversePlan);
}

void RealFft::forward(const float* samples, float* bins)
{
    // An out-of-place real-to-complex plan leaves its input alone, so the cast is safe.
    fftwf_execute_dft_r2c(forwardPlan, const_cast<float*>(samples), reinterpret_cast<fftwf_complex*>(bins));
}

void RealFft::inverse(const float* bins, float* samples)
{
    std::memcpy(scratch.data(), bins, scratch.size() * sizeof(float));
    fftwf_execute_dft_c2r(inversePlan, reinterpret_cast<fftwf_complex*>(scratch.data()), samples);
    juce::FloatVectorOperations::multiply(samples, 1.0f / static_cast<float>(points), points);
}
#else
RealFft::RealFft(int order)
    : points(1 << order), scratch(2 * static_cast<size_t>(points)), fallback(std::make_unique<juce::dsp::FFT>(order))
{
}

RealFft::~RealFft() = default;

void RealFft::forward(const float* samples, float* bins)
{
    std::copy(samples, samples + points, scratch.begin());
    std::fill(scratch.begin() + points, scratch.end(), 0.0f);
    fallback->performRealOnlyForwardTransform(scratch.data(), true);
    std::copy(scratch.begin(), scratch.begin() + points + 2, bins);
}

void RealFft::inverse(const float* bins, float* samples)
{
    std::copy(bins, bins + points + 2, scratch.begin());
    std::fill(scratch.begin() + points + 2, scratch.end(), 0.0f);
    fallback->performRealOnlyInverseTransform(scratch.data());
    std::copy(scratch.begin(), scratch.begin() + points, samples);
}
#endif
} // namespace velmar
