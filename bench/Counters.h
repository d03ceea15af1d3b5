// The counters the audio-path benchmarks set and the summary reads back, and the rate they run at.
#pragma once

#include <benchmark/benchmark.h>

namespace velmarbench
{
constexpr double kRate = 48000.0;
constexpr const char* kPerFrame = "per_frame";         // seconds per sample frame (one sample per channel)
constexpr const char* kBlockTime = "us_per_block";      // microseconds per timed block
constexpr const char* kRealtimeShare = "realtime_share"; // timed block over its duration at the rate
constexpr const char* kDeskAutomixPerFrame = "automix16_ns"; // the desk's 16 Automix instances together, ns per frame
constexpr const char* kDeskVelmarPerFrame = "velmar_ns";     // the desk's Velmar, ns per frame
constexpr const char* kRealtimeFactor = "realtime_x";        // audio seconds per second of processing

/** Reports the time per sample frame (the console shows it as, say, 68.6ns) and frames per second. */
inline void countFrames(benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters[kPerFrame] = benchmark::Counter(
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace velmarbench
