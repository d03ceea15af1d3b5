// The curve update that follows every learned frame, and the lever inside it: the response of the
// cascade read at fixed frequencies whose cosines and sines are computed once at preparation,
// against computing them at every reading as a plain response function would.
#include "engine/CurveFit.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace velmarbench
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kReadings = 49; // the overall limit's sixth-octave points

velmar::Biquad gCascade[velmar::kNumFilters];

void designCascade()
{
    for (int c = 0; c < velmar::kNumFilters; ++c)
        gCascade[c] = velmar::designSection(c, c % 2 == 0 ? 4.0 : -3.0, kRate);
}

double readingOmega(int i)
{
    return velmar::cappedOmega(62.5 * std::pow(2.0, i / 6.0), kRate);
}

// The baseline: trigonometry at every reading.
void BM_ResponseWithTrigonometry(benchmark::State& state)
{
    designCascade();
    double omegas[kReadings];
    for (int i = 0; i < kReadings; ++i)
        omegas[i] = readingOmega(i);
    for (auto _ : state)
        for (double omega : omegas)
            benchmark::DoNotOptimize(velmar::cascadeResponseDb(gCascade, velmar::ResponsePoint::at(omega)));
    state.SetItemsProcessed(state.iterations() * kReadings);
}

void BM_ResponseAtPreparedPoints(benchmark::State& state)
{
    designCascade();
    velmar::ResponsePoint points[kReadings];
    for (int i = 0; i < kReadings; ++i)
        points[i] = velmar::ResponsePoint::at(readingOmega(i));
    for (auto _ : state)
        for (const auto& point : points)
            benchmark::DoNotOptimize(velmar::cascadeResponseDb(gCascade, point));
    state.SetItemsProcessed(state.iterations() * kReadings);
}

// One whole curve for a voice far from the target, limits at their defaults.
void BM_CurveUpdate(benchmark::State& state)
{
    velmar::CurveFit fit;
    fit.prepare(kRate);
    velmar::VoiceMeasure voice;
    for (int b = 0; b < velmar::kNumBands; ++b)
        voice.spectrum[b] = 1e-3f * std::pow(10.0f, static_cast<float>((b * 7) % 11 - 5) / 10.0f);
    voice.logPitch = std::log2(120.0f);
    float floor[velmar::kNumBands];
    std::fill(std::begin(floor), std::end(floor), 1e-9f);
    float gains[velmar::kNumFilters];
    for (auto _ : state)
    {
        fit.compute(voice, velmar::CurveLimits{}, floor, 100, gains);
        benchmark::DoNotOptimize(gains);
    }
}
} // namespace

BENCHMARK(BM_ResponseWithTrigonometry);
BENCHMARK(BM_ResponseAtPreparedPoints);
BENCHMARK(BM_CurveUpdate)->Unit(benchmark::kMicrosecond);
} // namespace velmarbench
