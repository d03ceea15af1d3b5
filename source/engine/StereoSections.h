// Kernels that run EQ sections on both channels at once, over a chunk held as (left, right) pairs
// of doubles. Every lane performs the plain cascade's operations in the same order, and a section's
// output is rounded to float before the next section reads it, as the sample buffer would round it.
// Their results equal the channel-by-channel cascade bit for bit while multiply-adds are not fused,
// which the build guarantees.
#pragma once

#include "engine/FilterDesign.h"

namespace velmar::stereo
{
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

/** The bank's sections, indexed by section: coefficients and each channel's states (z1, z2). */
struct Sections
{
    const Biquad* coefficients;
    double (*left)[2];
    double (*right)[2];
};

/** One section over the chunk in place. */
void runOne(const Sections& bank, int section, Pair* chunk, int n);

/** Two sections, the second running one sample behind the first so that the two recursions
    overlap; 128-bit SIMD, available everywhere. */
void runTwo(const Sections& bank, const int (&sections)[2], Pair* chunk, int n);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMAR_WIDE_SECTIONS 1
constexpr int kWideMinSections = 3;
constexpr int kWideMaxSections = 6;

/** True when the processor and the OS support AVX. */
bool wideAvailable();

/** kWideMinSections to kWideMaxSections sections in one pass, as a wavefront with two sections
    per 256-bit AVX register. */
void runWide(const Sections& bank, const int* sections, int count, Pair* chunk, int n);
#endif
} // namespace velmar::stereo
