// Benchmarks of the audio path: the engine's process flat, with a steady EQ, gliding, learning a
// talker and at its worst block, beside a bare double-precision cascade over the same buffers as
// the baseline.
#include "ProcessRig.h"
#include "support/ReferenceCascade.h"
#include "support/Signals.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace velmarbench
{
namespace
{
constexpr int kMaterialSeconds = 8;
constexpr float kQuietNoise = 1e-3f;   // far under the voice-activity threshold: nothing learns
constexpr double kSettleSeconds = 2.0; // 25 glide time constants: steady gains have stopped moving
constexpr int kFramesBeforeCurve = 3;  // learning recomputes the curve from the third learned frame
constexpr int kGlideSwitchSamples = 4096; // about 85 ms: the gains never settle, so every chunk redesigns
constexpr int kWorstBlockIterations = 300;
constexpr int kBlockSizes[] = {32, 64, 512, 1024}; // samples per host block
constexpr int kWorstBlockSizes[] = {32, 512};

// A voice curve in the usual range (dB per section, low shelf to high shelf), and one far from it.
constexpr float kSteadyCurve[velmar::kNumFilters] = {3.0f, -2.0f, 4.0f, -3.0f, 2.0f, 5.0f,
                                                     -4.0f, 3.0f, -2.0f, 4.0f, 2.0f};
constexpr float kOtherCurve[velmar::kNumFilters] = {-3.0f, 2.0f, -4.0f, 3.0f, -2.0f, -5.0f,
                                                    4.0f, -3.0f, 2.0f, -4.0f, -2.0f};

std::vector<float> quietNoise()
{
    return testsignals::noise(kQuietNoise, kMaterialSeconds * static_cast<int>(kRate));
}

std::vector<float> speech()
{
    constexpr double kPitchHz = 120.0, kFormant1Hz = 500.0, kFormant2Hz = 1500.0;
    constexpr float kPeak = 0.3f; // about -10 dBFS
    return testsignals::talker(kPitchHz, kFormant1Hz, kFormant2Hz, kPeak, kMaterialSeconds * static_cast<int>(kRate),
                               kRate);
}

int blockSizeOf(const benchmark::State& state)
{
    return static_cast<int>(state.range(0));
}

/** Frames learned per slot: the cases that must not learn compare these before and after. */
std::array<int, velmar::kNumSlots> learnedFrames(const velmar::Engine& engine)
{
    std::array<int, velmar::kNumSlots> frames{};
    for (int slot = 0; slot < velmar::kNumSlots; ++slot)
        frames[static_cast<size_t>(slot)] = engine.view().profiles[static_cast<size_t>(slot)].n;
    return frames;
}

int wholeBusFrames(const ProcessRig& rig)
{
    return rig.engine.view().profiles[velmar::kWholeBusSlot].n;
}

/** Times plain blocks of material that must not be learned. */
void timeBlocksWithoutLearning(benchmark::State& state, ProcessRig& rig)
{
    const auto before = learnedFrames(rig.engine);
    for (auto _ : state)
        rig.block();
    countFrames(state, rig.blockSize());
    if (learnedFrames(rig.engine) != before)
        state.SkipWithError("the quiet noise was learned");
}

/** Times a bare filtering loop over the stereo buffers, chunk by chunk as processBlock walks them. */
template <typename FilterChunk>
void timeChunks(benchmark::State& state, FilterChunk&& filterChunk)
{
    const int blockSize = blockSizeOf(state);
    juce::AudioBuffer<float> buffer(kStereo, blockSize);
    LoopingSource source(quietNoise());
    for (auto _ : state)
    {
        source.fill(buffer);
        for (int position = 0; position < blockSize; position += velmar::kChunkSize)
            filterChunk(buffer, position, std::min(velmar::kChunkSize, blockSize - position));
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    countFrames(state, blockSize);
}

// 11 sections, channel after channel, each over the whole 32-sample chunk: the engine's arithmetic
// with fixed coefficients and nothing else.
void BM_Baseline(benchmark::State& state)
{
    velmar::Biquad sections[velmar::kNumFilters];
    for (int c = 0; c < velmar::kNumFilters; ++c)
        sections[c] = velmar::designSection(c, kSteadyCurve[c], kRate);
    double states[kStereo][velmar::kNumFilters][2] = {}; // z1, z2 per channel and section
    timeChunks(state, [&](juce::AudioBuffer<float>& buffer, int position, int n) {
        for (int channel = 0; channel < kStereo; ++channel)
            for (int c = 0; c < velmar::kNumFilters; ++c)
                reference::runSection(sections[c], states[channel][c], buffer.getWritePointer(channel, position), n);
    });
}

/** The bank alone at the steady curve, as processBlock runs it per chunk: a glide that redesigns
    nothing, then both channels filtered. */
void timeBankSteady(benchmark::State& state, bool wide)
{
    velmar::FilterBank bank;
    bank.startAt(kSteadyCurve);
    bank.prepare(kRate);
    if (wide && !bank.usesWideSections())
        state.SkipWithError("this processor has no AVX");
    bank.useWideSections(wide);
    const float kappa = velmar::FilterBank::glideCoefficient(kRate);
    timeChunks(state, [&](juce::AudioBuffer<float>& buffer, int position, int n) {
        benchmark::DoNotOptimize(bank.glide(kSteadyCurve, kappa));
        bank.filterStereo(buffer.getWritePointer(0, position), buffer.getWritePointer(1, position), n);
    });
}

// The EQ's share of the steady case, without the analysis: as the processor runs it (256-bit AVX
// where the processor has it)...
void BM_BankSteady(benchmark::State& state)
{
    timeBankSteady(state, true);
}

// ...and with the 128-bit kernels that every processor runs.
void BM_BankSteady128(benchmark::State& state)
{
    timeBankSteady(state, false);
}

/** No voice learned: every gain is exactly 0 and every section is skipped. */
void timeIdleBank(benchmark::State& state, bool bypassed)
{
    ProcessRig rig(blockSizeOf(state), quietNoise());
    rig.settings.bypassed = bypassed;
    rig.run(kSettleSeconds);
    timeBlocksWithoutLearning(state, rig);
    if (!rig.engine.filtersAreIdle())
        state.SkipWithError("the bank was not flat and idle");
}

// The analysis still runs a frame every hop.
void BM_Flat(benchmark::State& state)
{
    timeIdleBank(state, false);
}

// Nothing is analysed or learned: slot selection, blend, glide and skipped sections only.
void BM_FlatBypassed(benchmark::State& state)
{
    timeIdleBank(state, true);
}

// All 11 gains steady at non-zero values over quiet noise: filtering without redesigns.
void BM_Steady(benchmark::State& state)
{
    ProcessRig rig(blockSizeOf(state), quietNoise());
    rig.engine.holdCurve(velmar::kWholeBusSlot, kSteadyCurve);
    rig.run(kSettleSeconds);
    timeBlocksWithoutLearning(state, rig);
}

// The targets flip between two curves every 85 ms, so the gains glide and sections are redesigned.
void BM_Gliding(benchmark::State& state)
{
    ProcessRig rig(blockSizeOf(state), quietNoise());
    rig.engine.holdCurve(velmar::kWholeBusSlot, kSteadyCurve);
    rig.run(kSettleSeconds);
    const int blocksPerCurve = std::max(1, kGlideSwitchSamples / rig.blockSize());
    int blocks = 0;
    bool other = false;
    for (auto _ : state)
    {
        if (++blocks == blocksPerCurve)
        {
            blocks = 0;
            other = !other;
            rig.engine.holdCurve(velmar::kWholeBusSlot, other ? kOtherCurve : kSteadyCurve);
        }
        rig.block();
    }
    countFrames(state, rig.blockSize());
}

/** A rig playing the talker, led in until learning updates the whole-bus curve on every learned frame. */
std::unique_ptr<ProcessRig> learningRig(const benchmark::State& state)
{
    auto rig = std::make_unique<ProcessRig>(blockSizeOf(state), speech());
    while (wholeBusFrames(*rig) < kFramesBeforeCurve)
        rig->block();
    return rig;
}

// A talker on the whole bus, learned continuously: analysis frames, pitch searches, curve updates
// and the glides they cause, averaged over every block.
void BM_Learning(benchmark::State& state)
{
    auto rig = learningRig(state);
    const int before = wholeBusFrames(*rig);
    for (auto _ : state)
        rig->block();
    countFrames(state, rig->blockSize());
    // Google Benchmark first tries a handful of blocks, too few to hold a frame.
    constexpr int kEnoughHops = 16;
    const bool enough = state.iterations() * rig->blockSize() >= kEnoughHops * rig->engine.analysisHop();
    if (enough && wholeBusFrames(*rig) == before)
        state.SkipWithError("the talker was not learned");
}

/** Runs blocks untimed up to the next one that completes an analysis frame, and times that one;
    repeats until such a block learned the talker. Returns its seconds, or nothing if a second of
    frames went by without learning. */
std::optional<double> timeNextLearningBlock(ProcessRig& rig)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kMostFramesTried = 24; // about a second of hops at 48 kHz
    for (int frame = 0; frame < kMostFramesTried; ++frame)
    {
        while (rig.engine.samplesToNextFrame() > rig.blockSize())
            rig.block();
        const int before = wholeBusFrames(rig);
        const auto start = Clock::now();
        rig.block();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (wholeBusFrames(rig) > before) // a pause between syllables is not learned: try the next frame
            return seconds;
    }
    return std::nullopt;
}

// Only the blocks that complete an analysis frame in which the talker is learned: a frame, a pitch
// search and a curve update on top of the filtering. The blocks in between run untimed.
void BM_WorstBlock(benchmark::State& state)
{
    auto rig = learningRig(state);
    double total = 0.0;
    for (auto _ : state)
    {
        const auto seconds = timeNextLearningBlock(*rig);
        if (!seconds)
        {
            state.SkipWithError("no analysis frame learned the talker");
            break;
        }
        state.SetIterationTime(*seconds);
        total += *seconds;
    }
    constexpr double kMicrosecond = 1e-6;
    const double mean = total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters[kBlockTime] = mean / kMicrosecond;
    state.counters[kRealtimeShare] = mean / (rig->blockSize() / kRate);
}

void everyBlockSize(benchmark::internal::Benchmark* b)
{
    for (int size : kBlockSizes)
        b->Arg(size);
}

void worstBlockSizes(benchmark::internal::Benchmark* b)
{
    for (int size : kWorstBlockSizes)
        b->Arg(size);
}
} // namespace

BENCHMARK(BM_Baseline)->Apply(everyBlockSize);
BENCHMARK(BM_BankSteady)->Apply(everyBlockSize);
BENCHMARK(BM_BankSteady128)->Apply(everyBlockSize);
BENCHMARK(BM_Flat)->Apply(everyBlockSize);
BENCHMARK(BM_FlatBypassed)->Apply(everyBlockSize);
BENCHMARK(BM_Steady)->Apply(everyBlockSize);
BENCHMARK(BM_Gliding)->Apply(everyBlockSize);
BENCHMARK(BM_Learning)->Apply(everyBlockSize);
BENCHMARK(BM_WorstBlock)
    ->Apply(worstBlockSizes)
    ->UseManualTime()
    ->Iterations(kWorstBlockIterations)
    ->Unit(benchmark::kMicrosecond);
} // namespace velmarbench
