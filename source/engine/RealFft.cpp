// Plans out of place, so that FFTW's executions need no buffer of their own; the caller's arrays
// go to the new-array execute functions, staged through aligned copies only if they lack alignment.
#include "engine/RealFft.h"

#include <algorithm>

#if JUCE_DSP_USE_STATIC_FFTW
    #include <juce_audio_basics/juce_audio_basics.h>

    #include <fftw3.h>

    #include <mutex>
#else
    #include <juce_dsp/juce_dsp.h>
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

// Estimated, not measured, plans: the same algorithm on every run gives the same bits. Planned
// on aligned arrays, so the SIMD codelets qualify (unaligned plans ran at half the speed).
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

bool alignedLikePlan(const float* p)
{
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

fftwf_complex* asComplex(float* p)
{
    return reinterpret_cast<fftwf_complex*>(p);
}
} // namespace

struct RealFft::JuceFft // never made: FFTW runs every transform
{
};

RealFft::RealFft(int order)
    : points(1 << order), scratch(static_cast<size_t>(points) + 2), stagedIn(static_cast<size_t>(points))
{
    const std::lock_guard<std::mutex> guard(plannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d(points, stagedIn.data(), asComplex(scratch.data()), kPlanFlags);
    inversePlan = fftwf_plan_dft_c2r_1d(points, asComplex(scratch.data()), stagedIn.data(), kPlanFlags);
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> guard(plannerLock());
    fftwf_destroy_plan(forwardPlan);
    fftwf_destroy_plan(inversePlan);
}

void RealFft::forward(const float* samples, float* bins)
{
    const auto binCount = static_cast<size_t>(points) + 2;
    if (!alignedLikePlan(samples))
    {
        std::copy(samples, samples + points, stagedIn.begin());
        samples = stagedIn.data();
    }
    float* out = alignedLikePlan(bins) ? bins : scratch.data();
    // An out-of-place real-to-complex plan leaves its input alone, so the cast is safe.
    fftwf_execute_dft_r2c(forwardPlan, const_cast<float*>(samples), asComplex(out));
    if (out != bins)
        std::copy(out, out + binCount, bins);
}

void RealFft::inverse(const float* bins, float* samples)
{
    std::copy(bins, bins + points + 2, scratch.begin());
    float* out = alignedLikePlan(samples) ? samples : stagedIn.data();
    fftwf_execute_dft_c2r(inversePlan, asComplex(scratch.data()), out);
    juce::FloatVectorOperations::multiply(samples, out, 1.0f / static_cast<float>(points), points);
}
#else
struct RealFft::JuceFft
{
    explicit JuceFft(int order) : transform(order) {}
    juce::dsp::FFT transform;
};

RealFft::RealFft(int order)
    : points(1 << order), scratch(2 * static_cast<size_t>(points)), fallback(std::make_unique<JuceFft>(order))
{
}

RealFft::~RealFft() = default;

void RealFft::forward(const float* samples, float* bins)
{
    std::copy(samples, samples + points, scratch.begin());
    std::fill(scratch.begin() + points, scratch.end(), 0.0f);
    fallback->transform.performRealOnlyForwardTransform(scratch.data(), true);
    std::copy(scratch.begin(), scratch.begin() + points + 2, bins);
}

void RealFft::inverse(const float* bins, float* samples)
{
    std::copy(bins, bins + points + 2, scratch.begin());
    std::fill(scratch.begin() + points + 2, scratch.end(), 0.0f);
    fallback->transform.performRealOnlyInverseTransform(scratch.data());
    std::copy(scratch.begin(), scratch.begin() + points, samples);
}
#endif
} // namespace velmar
