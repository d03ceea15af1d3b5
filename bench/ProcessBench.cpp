// Benchmarks of the audio path, with a bare double-precision cascade as the baseline.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
