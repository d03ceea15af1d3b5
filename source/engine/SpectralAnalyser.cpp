// Frame analysis: periodic Hann window, unnormalised FFT magnitudes, band powers by overlap
// weights, a decaying speech peak, voice activity and a slowly rising minimum noise floor.
#include "engine/SpectralAnalyser.h"

#include "engine/VoiceLearner.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
namespace
{
constexpr double kThirdOctaveHalf = 1.122462048309373; // 2^(1/6), a band's edge over its centre
constexpr double kTopEdgeOfRate = 0.49;                // band edges stay below this share of the rate
constexpr float kPi = 3.14159265358979323846f;
constexpr int kFirstSpeechBand = 4;                    // 157.5 Hz
constexpr int kLastSpeechBand = 18;                    // 4 kHz
constexpr float kMinSpeechPower = 3e-6f;               // about -55 dB
constexpr float kSpeechBelowPeak = 0.006f;             // 22.2 dB under the decaying peak
constexpr float kPeakFallDbPerSecond = 0.5f;
constexpr float kFloorRiseDbPerSecond = 1.0f;
constexpr float kFloorLift = 1e-18f;                   // lets the floor rise from exact zero

// One source for every instruction set: each wrapper below compiles these loops for its own.
[[gnu::always_inline]] inline void windowLoop(const float* samples, const float* window, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = samples[i] * window[i];
}

[[gnu::always_inline]] inline void magnitudeLoop(const float* bins, float* out, int count)
{
    for (int k = 0; k < count; ++k)
        out[k] = binMagnitude(bins[2 * k], bins[2 * k + 1]);
}

void windowPlain(const float* samples, const float* window, float* out, int n)
{
    windowLoop(samples, window, out, n);
}

void magnitudesPlain(const float* bins, float* out, int count)
{
    magnitudeLoop(bins, out, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define VELMAR_WIDE_ANALYSIS 1
// Four doubles per square root with AVX2, eight with AVX-512: the roots set this loop's pace.
[[gnu::target("avx2")]] void windowAvx2(const float* samples, const float* window, float* out, int n)
{
    windowLoop(samples, window, out, n);
}

[[gnu::target("avx2")]] void magnitudesAvx2(const float* bins, float* out, int count)
{
    magnitudeLoop(bins, out, count);
}

[[gnu::target("avx512f")]] void windowAvx512(const float* samples, const float* window, float* out, int n)
{
    windowLoop(samples, window, out, n);
}

[[gnu::target("avx512f")]] void magnitudesAvx512(const float* bins, float* out, int count)
{
    magnitudeLoop(bins, out, count);
}
#endif
} // namespace

int runnableAnalysisKernels(const AnalysisKernels** sets)
{
    static const AnalysisKernels all[] = {
        {"plain", windowPlain, magnitudesPlain},
#ifdef VELMAR_WIDE_ANALYSIS
        {"avx2", windowAvx2, magnitudesAvx2},
        {"avx512", windowAvx512, magnitudesAvx512},
#endif
    };
    *sets = all;
#ifdef VELMAR_WIDE_ANALYSIS
    if (__builtin_cpu_supports("avx512f"))
        return 3;
    if (__builtin_cpu_supports("avx2"))
        return 2;
#endif
    return 1;
}

int SpectralAnalyser::fftOrderFor(double rate)
{
    if (rate <= 50000.0)
        return 12;
    return rate <= 100000.0 ? 13 : 14;
}

void SpectralAnalyser::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    const int order = fftOrderFor(sampleRate);
    fftSize = 1 << order;
    hopSize = fftSize / 2;

    fft = std::make_unique<RealFft>(order); // the old engine goes only once this one exists
    const AnalysisKernels* sets = nullptr;
    const int runnable = runnableAnalysisKernels(&sets);
    kernels = &sets[runnable - 1];
    const auto n = static_cast<size_t>(fftSize);
    inputFifo.assign(n, 0.0f);
    windowedFrame.assign(n, 0.0f);
    spectrum.assign(n + 2, 0.0f);
    magnitudes.assign(n / 2 + 1, 0.0f);
    acfBuffer.assign(n + 2, 0.0f);
    analysisWindow.resize(n);
    for (size_t k = 0; k < n; ++k)
        analysisWindow[k] = 0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(k) / static_cast<float>(fftSize));

    fifoFill = 0;
    speechPeak = 0.0f;
    floorFrames = 0;
    // 16 / 1.5 undoes the Hann window's power loss and the one-sided doubling; N^2 the FFT gain.
    powerScale = 16.0f / (1.5f * static_cast<float>(fftSize) * static_cast<float>(fftSize));
    buildBandLayout();
}

void SpectralAnalyser::buildBandLayout()
{
    const double binWidth = sampleRate / fftSize;
    bandBinStart.resize(kNumBands);
    bandBinEnd.resize(kNumBands);
    bandBins.clear();
    for (int b = 0; b < kNumBands; ++b)
    {
        const double centre = bandCentreHz(b);
        const double lo = centre / kThirdOctaveHalf;
        const double hi = std::min(centre * kThirdOctaveHalf, kTopEdgeOfRate * sampleRate);
        int kLo = static_cast<int>(std::floor(lo / binWidth + 0.5));
        if (kLo < 2)
            kLo = 1;
        const int kHi = std::min(static_cast<int>(std::floor(hi / binWidth + 0.5)), fftSize / 2 - 1);

        bandBinStart[static_cast<size_t>(b)] = static_cast<int>(bandBins.size());
        for (int k = kLo; k <= kHi; ++k)
        {
            const double overlap = std::min((k + 0.5) * binWidth, hi) - std::max((k - 0.5) * binWidth, lo);
            bandBins.push_back(static_cast<float>(k));
            bandBins.push_back(static_cast<float>(std::max(0.0, overlap / binWidth)));
        }
        bandBinEnd[static_cast<size_t>(b)] = static_cast<int>(bandBins.size());
    }
}

AnalysisFrame SpectralAnalyser::analyse()
{
    AnalysisFrame frame;
    kernels->window(inputFifo.data(), analysisWindow.data(), windowedFrame.data(), fftSize);
    fft->forward(windowedFrame.data(), spectrum.data());
    kernels->magnitudes(spectrum.data(), magnitudes.data(), fftSize / 2 + 1);

    float speech = 0.0f;
    for (int b = 0; b < kNumBands; ++b)
    {
        float sum = 0.0f;
        for (int p = bandBinStart[static_cast<size_t>(b)]; p < bandBinEnd[static_cast<size_t>(b)]; p += 2)
        {
            const float magnitude = magnitudes[static_cast<size_t>(bandBins[static_cast<size_t>(p)])];
            sum += magnitude * magnitude * bandBins[static_cast<size_t>(p) + 1];
        }
        frame.bandPower[b] = powerScale * sum;
        if (b >= kFirstSpeechBand && b <= kLastSpeechBand)
            speech += frame.bandPower[b];
    }

    // A frame holding a non-finite or absurd sample (its power overflows) must not touch the
    // peak, the floor or any learned voice, or it would poison them for good.
    float total = speech;
    for (float p : frame.bandPower)
        total += p;
    if (!std::isfinite(total))
        return frame;
    frame.valid = true;

    const float t = framePeriod();
    speechPeak = std::max(speech, speechPeak * std::pow(10.0f, -kPeakFallDbPerSecond / 10.0f * t));
    frame.triggered = speech > kMinSpeechPower && speech > kSpeechBelowPeak * speechPeak;

    if (floorFrames == 0)
    {
        std::copy(std::begin(frame.bandPower), std::end(frame.bandPower), noiseFloor);
        floorFrames = 1;
    }
    else
    {
        const float rise = std::pow(10.0f, kFloorRiseDbPerSecond / 10.0f * t);
        for (int b = 0; b < kNumBands; ++b)
            noiseFloor[b] = std::min(noiseFloor[b] * rise + kFloorLift, frame.bandPower[b]);
        ++floorFrames;
    }
    return frame;
}

void SpectralAnalyser::shift()
{
    const int keep = fftSize - hopSize;
    std::copy(inputFifo.begin() + hopSize, inputFifo.end(), inputFifo.begin());
    fifoFill = keep;
}

void SpectralAnalyser::resetTracking()
{
    speechPeak = 0.0f;
    floorFrames = 0;
}
int SpectralAnalyser::pitchLag()
{
    return learning::findPitchLag(magnitudes.data(), acfBuffer.data(), fftSize, *fft, sampleRate);
}
} // namespace velmar
