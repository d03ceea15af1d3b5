// Cost of one EQ graph frame, idle and at its worst (every channel live with a curve of its
// own), painted into an image at the default editor size; the graph repaints every 33 ms.
#include "support/EngineAccess.h"
#include "ui/VelmarGraph.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kGraphWidth = 988;  // the editor at 100 %
constexpr int kGraphHeight = 304;

void paintFrames(benchmark::State& state, int liveChannels)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    VelmarProcessor processor;
    for (int slot = 0; slot < liveChannels; ++slot)
    {
        auto& status = engineOf(processor).slotStatus[static_cast<size_t>(slot)];
        status.active = 1;
        status.share = 1.0f / static_cast<float>(liveChannels);
        status.progress = 1.0f;
        for (int j = 0; j < velmar::kNumFilters; ++j)
            status.bandGains[static_cast<size_t>(j)] = static_cast<float>((slot + j) % 7 - 3); // -3..+3 dB
        engineOf(processor).profiles[static_cast<size_t>(slot)].name.assign("#1");
    }
    for (int j = 0; j < velmar::kNumFilters; ++j)
        engineOf(processor).appliedGains[static_cast<size_t>(j)] = static_cast<float>(j % 5 - 2); // -2..+2 dB

    VelmarGraph graph(processor);
    graph.stopTimer();
    graph.setSize(kGraphWidth, kGraphHeight);
    juce::Image image(juce::Image::ARGB, kGraphWidth, kGraphHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        graph.paint(g);
        benchmark::ClobberMemory();
    }
}

void BM_GraphPaintIdle(benchmark::State& state)
{
    paintFrames(state, 0);
}

void BM_GraphPaintAllChannels(benchmark::State& state)
{
    paintFrames(state, velmar::kNumChannels);
}
} // namespace

BENCHMARK(BM_GraphPaintIdle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPaintAllChannels)->Unit(benchmark::kMillisecond);
