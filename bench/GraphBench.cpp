// Cost of one EQ graph frame, idle and at its worst (every channel live with a curve of its
// own), painted into an image at the default editor size; the graph repaints every 33 ms. The
// scene is set up as a host would see it: a channel table with live, named channels, and a saved
// state whose voices the engine restores onto them.
#include "Processor.h"
#include "qm/ChannelTableWriter.h"
#include "support/WrappedText.h"
#include "ui/VelmarGraph.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int kGraphWidth = 988;  // the editor at 100 %
constexpr int kGraphHeight = 304;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kLeadInBlocks = 48; // half a second: the applied curve glides towards the blend

std::string talkerName(int slot)
{
    return "Talker " + std::to_string(slot + 1);
}

/** A state of voices learned long enough to be complete, each with a spectrum of its own. */
std::string stateWithVoices(int count)
{
    std::string text = "<QMVelmar><voices>";
    for (int slot = 0; slot < count; ++slot)
    {
        text += "<voice name=\"" + talkerName(slot) + "\" n=\"400\" f0=\"7.0\" s=\"";
        for (int band = 0; band < velmar::kNumBands; ++band)
        {
            if (band > 0)
                text += ' ';
            text += std::to_string(-30 - 2 * ((slot + band) % 7));
        }
        text += "\"/>";
    }
    return text + "</voices></QMVelmar>";
}

void paintFrames(benchmark::State& state, int liveChannels)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    qm::ChannelTableWriter table;
    table.clearAll();
    velmar::VelmarProcessor processor;
    processor.prepareToPlay(kRate, kBlock);
    const auto now = juce::Time::getMillisecondCounter();
    for (int slot = 0; slot < liveChannels; ++slot)
        table.setChannel(slot, 1, 1.0f / static_cast<float>(liveChannels), talkerName(slot).c_str(), now);
    const auto saved = testsupport::wrapText(stateWithVoices(liveChannels));
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::AudioBuffer<float> silence(2, kBlock);
    silence.clear();
    juce::MidiBuffer midi;
    for (int block = 0; block < kLeadInBlocks; ++block)
        processor.processBlock(silence, midi);
    processor.housekeeping();
    int curves = 0;
    for (int slot = 0; slot < liveChannels; ++slot)
        curves += processor.view().slotStatus[static_cast<size_t>(slot)].active.load() == 1
                  && processor.view().profiles[static_cast<size_t>(slot)].progress.load() > 0.0f;
    if (curves != liveChannels)
        state.SkipWithError("the channels did not come alive with their voices");

    velmar::VelmarGraph graph(processor);
    graph.stopTimer();
    graph.setSize(kGraphWidth, kGraphHeight);
    juce::Image image(juce::Image::ARGB, kGraphWidth, kGraphHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        graph.paint(g);
        benchmark::ClobberMemory();
    }
    // Live channels left behind would make the cases that follow in this process follow them.
    table.clearAll();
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
