// One analysis frame (window, FFT, magnitudes, band powers) with each kernel set the processor
// runs, to show what the wider instruction sets buy; the widest is the one the engine uses.
#include "engine/SpectralAnalyser.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

namespace velmarbench
{
namespace
{
void BM_AnalysisFrame(benchmark::State& state)
{
    const velmar::AnalysisKernels* sets = nullptr;
    const int runnable = velmar::runnableAnalysisKernels(&sets);
    const auto set = static_cast<int>(state.range(0));
    if (set >= runnable)
    {
        state.SkipWithError("this processor cannot run the kernel set");
        return;
    }
    state.SetLabel(sets[set].name);
    velmar::SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    analyser.useKernels(sets[set]);
    const auto material = testsignals::noise(0.1f, analyser.frameSize());
    analyser.pushMix(material.data(), nullptr, analyser.frameSize());
    for (auto _ : state)
        benchmark::DoNotOptimize(analyser.analyse());
}
} // namespace

BENCHMARK(BM_AnalysisFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
} // namespace velmarbench
