// The bank's stereo path (both channels side by side, consecutive sections interleaved, with the
// 128-bit kernels and with the AVX wavefront) against the plain channel-by-channel cascade: every
// output sample and every state must match bit for bit.
#include "engine/FilterBank.h"
#include "engine/StereoSections.h"
#include "support/PieceProbe.h"
#include "support/ReferenceCascade.h"
#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

using namespace velmar;

namespace
{
constexpr float kCurveA[kNumFilters] = {4, -3, 2, -5, 6, 3, -2, 4, -6, 5, 3};
constexpr float kCurveB[kNumFilters] = {-2, 5, -4, 1, -6, -3, 4, -1, 3, -5, -2};
constexpr float kFlat[kNumFilters] = {};
constexpr float kFiveSections[kNumFilters] = {3, 0, 0, -4, 2, 0, 0, 5, 0, 0, -3}; // uneven groupings
constexpr float kEightSections[kNumFilters] = {3, -2, 0, -4, 2, 5, 0, 5, -3, 0, -3};
constexpr float kTenSections[kNumFilters] = {3, -2, 4, -4, 2, 5, 0, 5, -3, 2, -3};
constexpr float kOneSection[kNumFilters] = {0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0};
constexpr int kChunkSizes[] = {32, 1, 2, 3, 31, 32, 17, 32, 5, 32}; // short chunks end blocks
constexpr int kChunks = 1600; // long enough for a 6 dB gain to land on 0 dB and its states to die

struct Case
{
    const char* name;
    const float (&start)[kNumFilters];  // gains at preparation
    const float (&target)[kNumFilters]; // gains glided towards, one step per chunk
    float rightLevel;    // 0: a silent right channel, whose sections go idle before the left's
};

const Case kCases[] = {
    {"steady, every section", kCurveA, kCurveA, 0.3f},
    {"gliding between curves, redesigning", kCurveA, kCurveB, 0.3f},
    {"five sections active", kFiveSections, kFiveSections, 0.3f},
    {"eight sections active", kEightSections, kEightSections, 0.3f},
    {"ten sections active", kTenSections, kTenSections, 0.3f},
    {"one section active", kOneSection, kOneSection, 0.3f},
    {"draining to flat with a silent right channel", kCurveA, kFlat, 0.0f},
    {"draining to flat on both channels", kCurveA, kFlat, 0.3f},
    {"flat bank", kFlat, kFlat, 0.3f},
};

/** Noise with the awkward values a host may pass: denormals, signed zeros, a huge sample, and in
    later chunks an infinity and a NaN (in different chunks, so the states are cleared between). */
std::vector<float> awkwardNoise(float level, int samples, std::uint32_t seed)
{
    auto out = testsignals::noise(level, samples, seed);
    if (level == 0.0f)
        return out;
    const int chunk = kChunkSizes[0];
    out[3] = std::numeric_limits<float>::denorm_min();
    out[4] = -1e-40f;
    out[5] = -0.0f;
    out[6] = 1e-38f;
    out[40] = 1e6f;
    out[static_cast<size_t>(20 * chunk + 7)] = std::numeric_limits<float>::infinity();
    out[static_cast<size_t>(30 * chunk + 9)] = std::numeric_limits<float>::quiet_NaN();
    return out;
}

bool sameBits(const void* a, const void* b, size_t bytes)
{
    return std::memcmp(a, b, bytes) == 0;
}

const float kKappa = FilterBank::glideCoefficient(48000.0);

/** A bank at the case's starting gains, prepared at 48 kHz, on the chosen kernels. */
FilterBank preparedBank(const Case& c, bool wide)
{
    FilterBank bank;
    std::copy(std::begin(c.start), std::end(c.start), probe(bank).gainCurrent);
    bank.prepare(48000.0);
    bank.useWideSections(wide);
    return bank;
}

void runCase(const Case& c, bool flushDenormals, bool wide)
{
    std::optional<juce::ScopedNoDenormals> noDenormals; // the processor runs with them flushed
    if (flushDenormals)
        noDenormals.emplace();

    auto bank = preparedBank(c, wide);
    reference::Cascade plain;

    int total = 0;
    for (int k = 0; k < kChunks; ++k)
        total += kChunkSizes[k % std::size(kChunkSizes)];
    const auto left = awkwardNoise(0.3f, total, 1);
    const auto right = awkwardNoise(c.rightLevel, total, 2);
    auto fastLeft = left, fastRight = right, plainLeft = left, plainRight = right;

    for (int k = 0, position = 0; k < kChunks; position += kChunkSizes[k % std::size(kChunkSizes)], ++k)
    {
        const int n = kChunkSizes[k % std::size(kChunkSizes)];
        bank.glide(c.target, kKappa);
        const auto p = static_cast<size_t>(position);
        bank.filterStereo(fastLeft.data() + p, fastRight.data() + p, n);
        plain.filter(bank, 0, plainLeft.data() + p, n);
        plain.filter(bank, 1, plainRight.data() + p, n);
        ASSERT_TRUE(sameBits(probe(bank).biquadState, plain.state, sizeof(plain.state))) << "states after chunk " << k;
    }
    EXPECT_TRUE(sameBits(fastLeft.data(), plainLeft.data(), left.size() * sizeof(float)));
    EXPECT_TRUE(sameBits(fastRight.data(), plainRight.data(), right.size() * sizeof(float)));
    if (&c.target == &kFlat)
    {
        for (int s = 0; s < kNumFilters; ++s)
            EXPECT_EQ(probe(bank).gainApplied[s], 0.0f);
    }
}

/** The 128-bit kernels always; the 256-bit AVX kernel too where this processor has it. */
std::vector<bool> kernelWidths()
{
    std::vector<bool> widths{false};
#ifdef VELMAR_WIDE_SECTIONS
    if (stereo::wideAvailable())
        widths.push_back(true);
#endif
    return widths;
}
} // namespace

TEST(FilterBankStereo, MatchesTheChannelByChannelCascadeBitForBit)
{
    for (bool wide : kernelWidths())
        for (const auto& c : kCases)
            for (bool flush : {true, false})
            {
                SCOPED_TRACE(testing::Message() << c.name << (flush ? ", denormals flushed" : ", denormals kept")
                                                << (wide ? ", AVX" : ", SSE2"));
                runCase(c, flush, wide);
            }
}

TEST(FilterBankStereo, AnEmptyChunkStillClearsDeadStatesAsTheChannelPathDoes)
{
    FilterBank fast;
    fast.prepare(48000.0);
    probe(fast).biquadState[0][2][0] = 1e-13; // a flat section with a dying state on the left only
    probe(fast).biquadState[1][4][1] = 1e-13; // and another on the right
    FilterBank plain = fast;
    float dummy = 0.0f;
    fast.filterStereo(&dummy, &dummy, 0);
    plain.filter(0, &dummy, 0);
    plain.filter(1, &dummy, 0);
    EXPECT_TRUE(sameBits(probe(fast).biquadState, probe(plain).biquadState, sizeof(probe(plain).biquadState)));
    EXPECT_EQ(probe(fast).biquadState[0][2][0], 0.0);
}

// A bank that went flat and idle skips its sections without looking at them again, until a gain
// moves: from the first redesign on it filters again, on the stereo path and on each channel
// alone, exactly as the plain cascade does.
TEST(FilterBankStereo, AnIdleBankWakesOnTheFirstRedesignOnEitherPath)
{
    constexpr int kFlatChunks = 40, kChunksInAll = 80, kChunk = 32;
    FilterBank bank;
    bank.prepare(48000.0);
    reference::Cascade plain;
    const float kappa = FilterBank::glideCoefficient(48000.0);
    auto left = testsignals::noise(0.3f, kChunksInAll * kChunk, 1);
    auto right = testsignals::noise(0.3f, kChunksInAll * kChunk, 2);
    const auto dryLeft = left;
    auto plainLeft = left, plainRight = right;
    for (int k = 0; k < kChunksInAll; ++k)
    {
        const size_t at = static_cast<size_t>(k * kChunk);
        bank.glide(k < kFlatChunks ? kFlat : kCurveA, kappa);
        if (k % 2 == 0)
            bank.filterStereo(left.data() + at, right.data() + at, kChunk);
        else
        {
            bank.filter(0, left.data() + at, kChunk);
            bank.filter(1, right.data() + at, kChunk);
        }
        plain.filter(bank, 0, plainLeft.data() + at, kChunk);
        plain.filter(bank, 1, plainRight.data() + at, kChunk);
        ASSERT_TRUE(sameBits(left.data() + at, plainLeft.data() + at, kChunk * sizeof(float))) << "chunk " << k;
        ASSERT_TRUE(sameBits(right.data() + at, plainRight.data() + at, kChunk * sizeof(float))) << "chunk " << k;
        EXPECT_EQ(sameBits(left.data() + at, dryLeft.data() + at, kChunk * sizeof(float)), k < kFlatChunks) << "chunk " << k;
    }
}

// The engine queues a block's chunks and the bank runs them together where no section is
// designed in between: block sizes short and long, odd and past what a queue holds, over every
// case above (steady, gliding with redesigns, draining, flat) and the awkward samples with their
// infinity and NaN, give the plain cascade's results bit for bit, chunk after chunk.
TEST(FilterBankStereo, QueuedChunksMatchTheChannelByChannelCascadeBitForBit)
{
    constexpr int kBlockSizes[] = {32, 96, 333, 1024, 1500, 64, 31};
    constexpr int kBlocks = 120;
    for (bool wide : kernelWidths())
        for (const auto& c : kCases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (wide ? ", AVX" : ", SSE2"));
            juce::ScopedNoDenormals noDenormals;
            auto bank = preparedBank(c, wide);
            reference::Cascade plain;
            int total = 0;
            for (int b = 0; b < kBlocks; ++b)
                total += kBlockSizes[b % std::size(kBlockSizes)];
            auto left = awkwardNoise(0.3f, total, 3);
            auto right = awkwardNoise(c.rightLevel, total, 4);
            auto plainLeft = left, plainRight = right;
            for (int b = 0, start = 0; b < kBlocks; start += kBlockSizes[b % std::size(kBlockSizes)], ++b)
            {
                const int length = kBlockSizes[b % std::size(kBlockSizes)];
                for (int position = start; position < start + length; position += kChunkSize)
                {
                    const int n = std::min(kChunkSize, start + length - position);
                    const auto p = static_cast<size_t>(position);
                    bank.glide(c.target, kKappa);
                    bank.queueStereo(left.data() + p, right.data() + p, n);
                    plain.filter(bank, 0, plainLeft.data() + p, n);
                    plain.filter(bank, 1, plainRight.data() + p, n);
                }
                bank.flushStereo();
                ASSERT_TRUE(sameBits(probe(bank).biquadState, plain.state, sizeof(plain.state))) << "after block " << b;
            }
            EXPECT_TRUE(sameBits(left.data(), plainLeft.data(), left.size() * sizeof(float)));
            EXPECT_TRUE(sameBits(right.data(), plainRight.data(), right.size() * sizeof(float)));
        }
}
