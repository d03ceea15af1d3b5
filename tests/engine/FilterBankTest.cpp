// The EQ sections: their design, the gain glide and redesign rule, and in-place filtering.
#include "engine/FilterBank.h"
#include "support/PieceProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace velmar;

// Checks the EQ biquads at three levels: the coefficients designSection returns, the frequency
// response they give, and a FilterBank that glides its gains and filters audio. Tests reach the
// bank's state through probe: they write gainCurrent, call prepare to clear the states and design
// from those gains, then call glide or filter. Two gains run side by side: gainCurrent moves
// towards the target, while gainApplied, the gain behind the coefficients, follows once they
// differ by more than 0.02 dB. Audio is filtered in place, kChunkSize samples per call, with
// separate state per channel.
TEST(FilterDesign, CookbookCoefficientsAt48k)
{
    struct Case
    {
        int section;
        double gain;
        // Initialised by position as b0, b1, b2, a1, a2, with a0 normalised to 1, so reordering
        // the members of Biquad would break the table below.
        Biquad expected;
    };
    // The rows can be checked by hand. For section 0, b0 + b1 + b2 over 1 + a1 + a2 is 0.0000973 /
    // 0.0001941 = 0.501, the -6 dB of a low shelf at DC. For section 10 at Nyquist, (b0 - b1 + b2)
    // / (1 - a1 + a2) is 1.9599 / 1.3875 = 1.4125, or +3 dB.
    const Case cases[] = {
        {5, 6.0, {1.0297398515, -1.9236381615, 0.9104973078, -1.9236381615, 0.9402371594}},
        {0, -6.0, {0.9971127035, -1.9802477360, 0.9832323234, -1.9801993209, 0.9803934419}},
        {10, 3.0, {1.2204590540, -0.4944889899, 0.2449985151, -0.2082836624, 0.1792522417}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.section);
        const Biquad q = designSection(c.section, c.gain, 48000.0);
        EXPECT_NEAR(q.b0, c.expected.b0, 1e-9);
        EXPECT_NEAR(q.b1, c.expected.b1, 1e-9);
        EXPECT_NEAR(q.b2, c.expected.b2, 1e-9);
        EXPECT_NEAR(q.a1, c.expected.a1, 1e-9);
        EXPECT_NEAR(q.a2, c.expected.a2, 1e-9);
    }
}

// At 0 dB the numerator must equal the denominator, so that the section cancels to a gain of one
// at all frequencies.
TEST(FilterDesign, ZeroGainIsUnityAndPlacementIsCappedAtLowRates)
{
    for (int c = 0; c < kNumFilters; ++c)
    {
        const Biquad q = designSection(c, 0.0, 44100.0);
        EXPECT_DOUBLE_EQ(q.b0, 1.0);
        EXPECT_DOUBLE_EQ(q.b1, q.a1);
        EXPECT_DOUBLE_EQ(q.b2, q.a2);
    }
    // At 22.05 kHz the high shelf moves to 0.45 x rate = 9922.5 Hz (a slope-1 shelf has half its
    // gain at its corner); the 6.3 kHz peak stays where it is.
    const double rate = 22050.0;
    EXPECT_NEAR(responseDb(designSection(10, 6.0, rate), 2 * M_PI * 9922.5 / rate), 3.0, 1e-9);
    EXPECT_NEAR(responseDb(designSection(9, 6.0, rate), 2 * M_PI * 6300 / rate), 6.0, 1e-9);
    // A peak reaches exactly its gain at its centre.
    EXPECT_NEAR(responseDb(designSection(5, 6.0, 48000.0), 2 * M_PI * 1000 / 48000.0), 6.0, 1e-9);
}

// Compares the level of filtered sines with the response computed for the same eleven gains, so
// design, cascade and filtering must agree.
TEST(FilterBank, SinesThroughTheBankMatchTheDesignedResponse)
{
    FilterBank bank;
    bank.prepare(48000.0);
    const float gains[kNumFilters] = {4, -3, 2, -5, 6, 3, -2, 4, -6, 5, 3};
    for (int c = 0; c < kNumFilters; ++c)
    {
        probe(bank).gainCurrent[c] = gains[c];
    }
    bank.prepare(48000.0); // designs for gainCurrent
    for (double hz : {100.0, 440.0, 1000.0, 3000.0, 8000.0})
    {
        // A fresh copy per frequency starts from clear states, so no tail of the previous sine is
        // measured.
        FilterBank run = bank;
        auto signal = testsignals::sine(hz, 0.25f, 48000, 48000.0);
        // The loop has no short last chunk, so kChunkSize must divide the 48000 samples.
        for (size_t p = 0; p < signal.size(); p += kChunkSize)
            run.filter(0, signal.data() + p, kChunkSize);
        double power = 0;
        // The first half second is left out while the start-up transient dies away. The second
        // half holds whole cycles of each test tone, for example 220 of 440 Hz, so the mean power
        // has no error from a cut cycle.
        for (size_t i = signal.size() / 2; i < signal.size(); ++i)
            power += static_cast<double>(signal[i]) * signal[i];
        const double rms = std::sqrt(power / static_cast<double>(signal.size() / 2));
        const double measured = 20 * std::log10(rms / (0.25 / std::sqrt(2.0)));
        const double expected = cascadeResponseDb(gains, 48000.0, hz);
        EXPECT_NEAR(measured, expected, 0.05) << hz << " Hz";
    }
}

TEST(FilterBank, GlideFromTwelveDbTakes768ChunksThenLandsOnExactlyZero)
{
    FilterBank bank;
    probe(bank).gainCurrent[3] = 12.0f;
    bank.prepare(48000.0);
    const float kappa = FilterBank::glideCoefficient(48000.0);
    EXPECT_NEAR(kappa, 0.0082987f, 1e-7f);

    const float zero[kNumFilters] = {};
    int chunks = 0;
    // The cap ends the loop if the gain never reaches zero, so a failure shows as a wrong count
    // and not as a hang.
    while (probe(bank).gainApplied[3] != 0.0f && chunks < 10000)
    {
        bank.glide(zero, kappa);
        ++chunks;
    }
    // Each step leaves 1 - kappa of the gain: 12 dB is about 0.0201 after 767 steps and 0.0199
    // after 768.
    EXPECT_EQ(chunks, 768); // the step that falls under 0.02 dB lands on exactly 0
    EXPECT_EQ(probe(bank).gainCurrent[3], 0.0f);
    EXPECT_EQ(probe(bank).gainApplied[3], 0.0f);
}

// The target lies 0.01 dB from the designed gain, inside the 0.02 dB redesign limit, so
// gainCurrent may creep while gainApplied and the coefficients keep their exact bits.
TEST(FilterBank, ASmallCreepNeverRedesigns)
{
    FilterBank bank;
    probe(bank).gainCurrent[5] = 3.0f;
    bank.prepare(48000.0);
    const Biquad designed = probe(bank).biquadCoeffs[5];
    float targets[kNumFilters] = {};
    targets[5] = 3.01f;
    const float kappa = FilterBank::glideCoefficient(48000.0);
    for (int i = 0; i < 20000; ++i)
        bank.glide(targets, kappa);
    EXPECT_EQ(probe(bank).gainApplied[5], 3.0f);
    EXPECT_EQ(std::memcmp(&designed, &probe(bank).biquadCoeffs[5], sizeof(Biquad)), 0);
    // Floats near 3 are about 2.4e-7 apart, so a step under half of that rounds away. With this
    // kappa the glide stalls when the gap is about 1.4e-5.
    EXPECT_GT(probe(bank).gainCurrent[5], 3.0099f); // single precision stops just under 3.01
    EXPECT_LE(probe(bank).gainCurrent[5], 3.01f);
}

TEST(FilterBank, ReturnsLargestAppliedGain)
{
    FilterBank bank;
    bank.prepare(48000.0);
    float targets[kNumFilters] = {};
    targets[2] = -9.0f;
    targets[7] = 4.0f;
    float largest = 0;
    for (int i = 0; i < 2000; ++i)
        largest = bank.glide(targets, FilterBank::glideCoefficient(48000.0));
    // The tolerance allows for gainApplied trailing gainCurrent by up to 0.02 dB. The sign is
    // dropped, so -9 outweighs +4.
    EXPECT_NEAR(largest, 9.0f, 0.03f);
    EXPECT_EQ(largest, std::abs(probe(bank).gainApplied[2]));
}

TEST(FilterBank, FlatBankIsBitIdenticalEvenForDenormals)
{
    FilterBank bank;
    bank.prepare(48000.0);
    std::vector<float> input = testsignals::noise(0.5f, 256);
    // All three values lie below the smallest normal float, about 1.18e-38, and would change if
    // the bank flushed denormals or did arithmetic that rounds them.
    input[3] = std::numeric_limits<float>::denorm_min();
    input[4] = -1e-40f;
    input[5] = 1e-38f;
    std::vector<float> output = input;
    for (size_t p = 0; p < output.size(); p += kChunkSize)
        bank.filter(0, output.data() + p, kChunkSize);
    EXPECT_EQ(std::memcmp(input.data(), output.data(), input.size() * sizeof(float)), 0);
}

TEST(FilterBank, DrainingSectionGoesIdleAndMonoLeavesTheSecondChannelAlone)
{
    FilterBank bank;
    probe(bank).gainCurrent[4] = 6.0f;
    bank.prepare(48000.0);
    auto stereo = testsignals::noise(0.5f, 64, 3);
    bank.filter(1, stereo.data(), kChunkSize);
    const double savedZ1 = probe(bank).biquadState[1][4][0];
    // The later check that channel 1 is untouched proves something only if this state is not
    // already zero, hence the assert.
    ASSERT_NE(savedZ1, 0.0);

    const float zero[kNumFilters] = {};
    const float kappa = FilterBank::glideCoefficient(48000.0);
    std::vector<float> silence(kChunkSize, 0.0f);
    // Runs one second of chunks. From 6 dB the glide needs about 685 steps to fall under 0.02 dB,
    // so the loop must be at least that long.
    for (int chunk = 0; chunk < 48000 / kChunkSize; ++chunk)
    {
        bank.glide(zero, kappa);
        bank.filter(0, silence.data(), kChunkSize);
    }
    EXPECT_EQ(probe(bank).gainApplied[4], 0.0f);
    EXPECT_EQ(probe(bank).biquadState[0][4][0], 0.0);
    EXPECT_EQ(probe(bank).biquadState[0][4][1], 0.0);
    EXPECT_EQ(probe(bank).biquadState[1][4][0], savedZ1); // channel 1 untouched until a stereo buffer comes
}

// The sections are recursive, so a NaN or infinity kept in a state would come back in all later
// output. The two bad chunks are not judged themselves; the ordinary chunk after them must come
// out finite.
TEST(FilterBank, NonFiniteInputDoesNotPoisonTheStates)
{
    FilterBank bank;
    probe(bank).gainCurrent[0] = 6.0f;
    bank.prepare(48000.0);
    std::vector<float> chunk(kChunkSize, 0.1f);
    chunk[10] = std::numeric_limits<float>::quiet_NaN();
    bank.filter(0, chunk.data(), kChunkSize);
    chunk.assign(kChunkSize, 0.1f);
    chunk[3] = std::numeric_limits<float>::infinity();
    bank.filter(0, chunk.data(), kChunkSize);

    std::vector<float> clean = testsignals::noise(0.5f, kChunkSize, 9);
    bank.filter(0, clean.data(), kChunkSize);
    for (float v : clean)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(probe(bank).biquadState[0][0][0]));
}

TEST(FilterBank, PrepareKeepsSmoothedGainsAndClearsStates)
{
    FilterBank bank;
    bank.prepare(48000.0);
    float targets[kNumFilters] = {};
    targets[6] = 5.0f;
    // 100 steps bring the gain to about 2.83 of its 5 dB, so prepare is called in the middle of a
    // glide.
    for (int i = 0; i < 100; ++i)
        bank.glide(targets, FilterBank::glideCoefficient(48000.0));
    auto signal = testsignals::noise(0.3f, kChunkSize);
    bank.filter(0, signal.data(), kChunkSize);
    const float smoothed = probe(bank).gainCurrent[6];
    bank.prepare(96000.0);
    EXPECT_EQ(probe(bank).gainCurrent[6], smoothed);
    // During a glide the applied gain may trail the smoothed one; prepare closes that gap because
    // it designs afresh for the new rate.
    EXPECT_EQ(probe(bank).gainApplied[6], smoothed);
    EXPECT_EQ(probe(bank).biquadState[0][6][0], 0.0);
    const Biquad expected = designSection(6, smoothed, 96000.0);
    EXPECT_EQ(std::memcmp(&expected, &probe(bank).biquadCoeffs[6], sizeof(Biquad)), 0);
}

// A settled glide is skipped; each of its inputs must wake it on the very next step.
TEST(FilterBank, SettledGainsWakeWhenATargetTheSmoothingOrAGainChanges)
{
    const float kappa = FilterBank::glideCoefficient(48000.0);
    struct Case
    {
        const char* change;
        int section;
        float newTarget;   // the section's target after the change
        float newKappa;    // the step's coefficient after the change
        float writtenGain; // written into gainCurrent before the step, if not NaN
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Each row changes one input alone: the second repeats the target 3.01 and the third the
    // target -2, which the sections already have.
    const Case cases[] = {
        {"a target", 4, 7.0f, kappa, none},
        {"the smoothing", 5, 3.01f, 0.5f, none}, // 3.01 is where the slow glide stalls short
        {"a gain written from outside", 2, -2.0f, kappa, 5.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        FilterBank bank;
        bank.prepare(48000.0);
        float targets[kNumFilters] = {3.0f, -2.0f, -2.0f, -3.0f, 2.0f, 3.01f, -4.0f, 3.0f, -2.0f, 4.0f, 2.0f};
        for (int i = 0; i < 20000; ++i)
            bank.glide(targets, kappa);
        float settledGains[kNumFilters];
        std::copy(std::begin(probe(bank).gainCurrent), std::end(probe(bank).gainCurrent), settledGains);
        float largest = 0.0f;
        for (float g : probe(bank).gainApplied)
            largest = std::max(largest, std::abs(g));
        EXPECT_EQ(bank.glide(targets, kappa), largest); // also while settled
        // The step above must have moved nothing, or the bank is not settled and the rest would
        // not test waking.
        ASSERT_EQ(std::memcmp(settledGains, probe(bank).gainCurrent, sizeof(settledGains)), 0);

        targets[c.section] = c.newTarget;
        if (!std::isnan(c.writtenGain))
            probe(bank).gainCurrent[c.section] = c.writtenGain;
        const float from = probe(bank).gainCurrent[c.section];
        const float appliedBefore = probe(bank).gainApplied[c.section];
        bank.glide(targets, c.newKappa);
        // Exact equality fixes the form of the arithmetic too; an algebraically equal formula
        // could round differently.
        EXPECT_EQ(probe(bank).gainCurrent[c.section], from + (c.newTarget - from) * c.newKappa);
        EXPECT_NE(probe(bank).gainCurrent[c.section], from);
        // Both outcomes occur. Moving from 2 towards 7 adds about 0.041 dB and redesigns, while
        // the smoothing case moves only a few millionths of a dB.
        const bool redesigned = std::abs(probe(bank).gainCurrent[c.section] - appliedBefore) > 0.02f;
        EXPECT_EQ(probe(bank).gainApplied[c.section], redesigned ? probe(bank).gainCurrent[c.section] : appliedBefore);
    }
}
