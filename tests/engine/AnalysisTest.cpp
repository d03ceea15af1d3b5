// Band powers, voice activity, the speech peak and the noise floor, driven with synthetic signals.
#include "engine/SpectralAnalyser.h"
#include "support/PieceProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>
#include <random>

using namespace velmar;

namespace
{
/** Feeds samples and collects every frame. */
std::vector<AnalysisFrame> feed(SpectralAnalyser& analyser, const std::vector<float>& samples)
{
    // analyse() reads the full FIFO and shift() then drops the oldest hop, so the order matters.
    // What remains after a call stays in the analyser, and a second feed() carries on from the
    // overlap instead of starting afresh.
    std::vector<AnalysisFrame> frames;
    for (float x : samples)
        if (analyser.push(x))
        {
            frames.push_back(analyser.analyse());
            analyser.shift();
        }
    return frames;
}

float speechPower(const AnalysisFrame& frame)
{
    float sum = 0;
    // Bands 4 to 18 inclusive, 15 in all. The tests use this sum as the speech power that activity
    // and the speech peak are judged by.
    for (int b = 4; b <= 18; ++b)
        sum += frame.bandPower[b];
    return sum;
}
} // namespace

TEST(Analysis, FullScaleSineReadsOneInItsBand)
{
    SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    // The first frame needs 4096 samples and each later one 2048 more, so 4096 + 4 * 2048 samples
    // give 1 + 4 = 5 frames.
    const auto frames = feed(analyser, testsignals::sine(1000.0, 1.0f, 4096 + 2048 * 4, 48000.0));
    ASSERT_EQ(frames.size(), 5u); // the first after N samples, then one per hop
    for (const auto& frame : frames)
    {
        // Power is scaled so that a sine of amplitude 1 reads 1.0, not its mean square of 0.5. The
        // sum over the speech bands gets twice the tolerance because it also collects what leaks
        // into the neighbours.
        EXPECT_NEAR(frame.bandPower[12], 1.0f, 1e-3f);
        EXPECT_NEAR(speechPower(frame), 1.0f, 2e-3f);
        EXPECT_TRUE(frame.triggered);
        EXPECT_TRUE(frame.valid);
    }
    EXPECT_NEAR(probe(analyser).speechPeak, 1.0f, 2e-3f);
}

TEST(Analysis, SilenceAndQuietTonesDoNotTrigger)
{
    SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    for (const auto& frame : feed(analyser, std::vector<float>(4096 * 3, 0.0f)))
    {
        EXPECT_FALSE(frame.triggered);
        // Exact zero is required, since a window of zeros leaves nothing for the transform to
        // round.
        for (float p : frame.bandPower)
            EXPECT_EQ(p, 0.0f);
    }
    for (float f : probe(analyser).noiseFloor)
        EXPECT_EQ(f, 0.0f);

    // -60 dB is present but under the activity threshold; a 100 Hz tone is not speech.
    SpectralAnalyser quiet;
    quiet.prepare(48000.0);
    for (const auto& frame : feed(quiet, testsignals::sine(1000.0, 0.001f, 4096 * 3, 48000.0)))
    {
        // Amplitude 0.001 squared is 1e-6, which is -60 dB against full scale; the tolerance is 1
        // % of that.
        EXPECT_NEAR(speechPower(frame), 1e-6f, 1e-8f);
        EXPECT_FALSE(frame.triggered);
    }
    SpectralAnalyser low;
    low.prepare(48000.0);
    for (const auto& frame : feed(low, testsignals::sine(100.0, 1.0f, 4096 * 3, 48000.0)))
    {
        EXPECT_GT(frame.bandPower[2], 0.5f);
        // Band 2 lies below the speech bands, so only leakage reaches the sum, and it must stay 30
        // dB under the tone.
        EXPECT_LT(speechPower(frame), 1e-3f * frame.bandPower[2]);
    }
}

TEST(Analysis, AQuieterPassageWaitsForThePeakToDecay)
{
    SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    // 4096 + 22 * 2048 samples end exactly on the 23rd frame. The shift after it leaves 2048 loud
    // samples in the FIFO, so quiet[0] is half loud and quiet[1] is the first with none.
    feed(analyser, testsignals::sine(1000.0, 1.0f, 4096 + 2048 * 22, 48000.0)); // ends on a frame
    // 25 dB lower: inactive until the peak has fallen by more than 2.8 dB at 0.5 dB/s.
    const auto quiet = feed(analyser, testsignals::sine(1000.0, std::pow(10.0f, -25.0f / 20.0f), 48000 * 8, 48000.0));
    // The first quiet frame still overlaps the loud passage; the frame after it is fully quiet.
    ASSERT_FALSE(quiet[1].triggered);
    int firstActive = -1;
    // The search starts at 1 to pass over the half-loud frame. If nothing triggers, firstActive
    // stays -1 and the assertion below fails.
    for (size_t i = 1; i < quiet.size(); ++i)
        if (quiet[i].triggered)
        {
            firstActive = static_cast<int>(i);
            break;
        }
    ASSERT_GT(firstActive, 1);
    const double seconds = firstActive * analyser.framePeriod();
    // 2.8 dB at 0.5 dB/s takes 5.6 s. With a hop of 2048 samples at 48 kHz, about 42.7 ms, that is
    // near frame 131, and the tolerance of 0.35 s is about eight frames.
    EXPECT_NEAR(seconds, 5.6, 0.35);
    // The level is constant and the peak does not climb again, so activity must not flicker once
    // it has begun.
    for (size_t i = static_cast<size_t>(firstActive); i < quiet.size(); ++i)
        EXPECT_TRUE(quiet[i].triggered);
}

TEST(Analysis, NoiseFloorFollowsDropsAtOnceAndRisesOneDbPerSecond)
{
    SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    // Exactly one frame, to give the floor a starting value 40 dB below the tone that follows. Two
    // seconds at 1 dB/s cannot close that gap, so the rise measured is the rate limit and not the
    // floor arriving at the signal.
    feed(analyser, testsignals::sine(1000.0, 0.01f, 4096, 48000.0));
    const float start = probe(analyser).noiseFloor[12];
    EXPECT_GT(start, 0.0f);
    const auto frames = feed(analyser, testsignals::sine(1000.0, 1.0f, 48000 * 2, 48000.0));
    const float risen = probe(analyser).noiseFloor[12];
    const double seconds = static_cast<double>(frames.size()) * analyser.framePeriod();
    // 96000 samples give 46 frames, or about 1.96 s, so the floor should have risen by about 1.96
    // dB. Powers are compared, hence 10 * log10.
    EXPECT_NEAR(10 * std::log10(risen / start), seconds, 0.2);
    // 8192 zeros push every sample of the tone out of the window, so the later frames are wholly
    // silent and the floor must drop to them without any gradual release.
    feed(analyser, std::vector<float>(4096 * 2, 0.0f));
    EXPECT_LT(probe(analyser).noiseFloor[12], 1e-10f);
}

TEST(Analysis, NonFiniteOrAbsurdSamplesLeavePeakAndFloorUntouched)
{
    // 1e30 is finite, but its square exceeds the largest float, about 3.4e38, so a test for finite
    // samples alone would let it through to an infinite power.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f})
    {
        SpectralAnalyser analyser;
        analyser.prepare(48000.0);
        // Two frames, ending on a frame boundary, so the 2048 samples of the next feed complete
        // exactly one frame, with the bad sample inside.
        feed(analyser, testsignals::sine(1000.0, 0.5f, 4096 + 2048, 48000.0));
        const float peak = probe(analyser).speechPeak;
        const float floor = probe(analyser).noiseFloor[12];
        const int frames = probe(analyser).floorFrames;

        auto poisoned = testsignals::sine(1000.0, 0.5f, 2048, 48000.0);
        poisoned[100] = bad;
        for (const auto& frame : feed(analyser, poisoned))
        {
            EXPECT_FALSE(frame.valid);
            EXPECT_FALSE(frame.triggered);
        }
        // Compared exactly, because an invalid frame must skip the updates altogether. Even one
        // ordinary step of decay or rise would show here.
        EXPECT_EQ(probe(analyser).speechPeak, peak);
        EXPECT_EQ(probe(analyser).noiseFloor[12], floor);
        EXPECT_EQ(probe(analyser).floorFrames, frames);

        // Once the bad sample has left the FIFO, frames count again.
        const auto after = feed(analyser, testsignals::sine(1000.0, 0.5f, 4096 + 2048, 48000.0));
        EXPECT_TRUE(after.back().valid);
    }
}

TEST(Analysis, FramePeriodIsTheSameAt96k)
{
    SpectralAnalyser a48, a96;
    a48.prepare(48000.0);
    a96.prepare(96000.0);
    // The hop grows with the rate, 2048 samples at 48 kHz and 4096 at 96 kHz, so decay and rise
    // rates per second hold at both.
    EXPECT_FLOAT_EQ(a48.framePeriod(), a96.framePeriod());
    const auto frames = feed(a96, testsignals::sine(1000.0, 1.0f, 8192 * 2, 96000.0));
    EXPECT_NEAR(frames.back().bandPower[12], 1.0f, 1e-3f);
}

TEST(Analysis, BinMagnitudeEqualsTheComplexAbsoluteValueBitForBit)
{
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float largest = std::numeric_limits<float>::max();
    // Squaring in float would fail on several of these: the square of the smallest denormal
    // underflows to 0 and that of the largest float overflows. For {largest, largest} the true
    // result is itself out of range, and both sides must give infinity.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},     {-0.0f, 0.0f},   {3.0f, 4.0f},     {1.0f, 1.0f},
                                             {tiny, tiny},     {tiny, 1.0f},    {1e-20f, 3e-21f}, {1e19f, -1e19f},
                                             {largest, 1.0f},  {largest, largest}, {-2.5e-3f, 7e-4f}};
    for (const auto& [re, im] : cases)
        EXPECT_EQ(binMagnitude(re, im), std::abs(std::complex<float>(re, im))) << re << " " << im;

    std::mt19937 random(7);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // Magnitudes stay below 2^40 and their squares below 2^80, well clear of overflow, so this
    // loop tests rounding. The separate exponents also give pairs in which one part dwarfs the
    // other.
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 200000; ++i)
    {
        const float re = std::ldexp(mantissa(random), exponent(random));
        const float im = std::ldexp(mantissa(random), exponent(random));
        ASSERT_EQ(binMagnitude(re, im), std::abs(std::complex<float>(re, im))) << re << " " << im;
    }
}

// The analyser computes only the non-negative bins, and their magnitudes inline; its band powers
// must equal those of the full magnitude transform: exactly against std::abs of its own engine's
// bins, and to rounding against JUCE's transform (FFTW plans JUCE's in-place transform with other
// codelets than the analyser's out-of-place one, so the last bits differ).
TEST(Analysis, BandPowersEqualThoseOfTheFullMagnitudeTransform)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SpectralAnalyser analyser;
        analyser.prepare(rate);
        const juce::dsp::FFT full(SpectralAnalyser::fftOrderFor(rate));
        const auto n = static_cast<size_t>(probe(analyser).fftSize);
        const auto material = testsignals::talker(130.0, 600.0, 1800.0, 0.4f, static_cast<int>(n) * 3, rate);
        const auto noise = testsignals::noise(0.05f, static_cast<int>(n) * 3);
        for (size_t i = 0; i < material.size();)
        {
            // Mono mix pushed in odd-sized pieces, as hosts cut blocks.
            const int piece = std::min<int>(37, static_cast<int>(material.size() - i));
            // The index advances by the count pushMix returns, not by the piece offered, so no
            // sample is lost or repeated if it takes fewer.
            i += static_cast<size_t>(analyser.pushMix(&material[i], &noise[i], piece));
            if (!analyser.isFull())
                continue;

            std::vector<float> windowed(n);
            for (size_t k = 0; k < n; ++k)
                windowed[k] = probe(analyser).inputFifo[k] * probe(analyser).analysisWindow[k];
            // JUCE transforms in place and needs room for 2 * n floats, though only the first n
            // are input.
            std::vector<float> juceMagnitudes(2 * n, 0.0f);
            std::copy(windowed.begin(), windowed.end(), juceMagnitudes.begin());
            full.performFrequencyOnlyForwardTransform(juceMagnitudes.data(), false);
            // n / 2 + 1 complex bins, stored as real and imaginary parts in turn.
            std::vector<float> bins(n + 2);
            probe(analyser).fft->forward(windowed.data(), bins.data());

            const auto frame = analyser.analyse();
            std::vector<float> reference(n / 2 + 1);
            for (size_t k = 0; k <= n / 2; ++k)
            {
                reference[k] = std::abs(std::complex<float>(bins[2 * k], bins[2 * k + 1]));
                ASSERT_EQ(probe(analyser).magnitudes[k], reference[k]) << "bin " << k;
            }
            const float loudest = *std::max_element(reference.begin(), reference.end());
            // The tolerance follows the loudest bin, because rounding errors from strong bins
            // spread over the whole transform and can be large relative to a weak one.
            for (size_t k = 0; k <= n / 2; ++k)
                ASSERT_NEAR(reference[k], juceMagnitudes[k], 2e-6f * loudest) << "bin " << k;
            for (int b = 0; b < kNumBands; ++b)
            {
                float sum = 0.0f;
                float juceSum = 0.0f;
                // bandBins holds pairs of bin index and weight in one array, so p steps by 2 and
                // the index has to be cast back.
                for (int p = probe(analyser).bandBinStart[static_cast<size_t>(b)]; p < probe(analyser).bandBinEnd[static_cast<size_t>(b)];
                     p += 2)
                {
                    const auto bin = static_cast<size_t>(probe(analyser).bandBins[static_cast<size_t>(p)]);
                    const float weight = probe(analyser).bandBins[static_cast<size_t>(p) + 1];
                    // Float addition depends on order, so the exact comparison below holds only
                    // while this loop multiplies and sums as the analyser does, with powerScale
                    // applied once at the end.
                    sum += reference[bin] * reference[bin] * weight;
                    juceSum += juceMagnitudes[bin] * juceMagnitudes[bin] * weight;
                }
                ASSERT_EQ(frame.bandPower[b], probe(analyser).powerScale * sum) << "band " << b;
                ASSERT_NEAR(frame.bandPower[b], probe(analyser).powerScale * juceSum, 1e-4f * frame.bandPower[b]) << "band " << b;
            }
            // i already stands past the newest sample, so the FIFO must hold samples i - n to i -
            // 1, oldest first. This has to be checked before shift() moves them.
            for (size_t k = 0; k < n; ++k)
                ASSERT_EQ(probe(analyser).inputFifo[k], (material[i - n + k] + noise[i - n + k]) / 2.0f);
            analyser.shift();
        }
    }
}

// Every kernel set this processor runs must give the plain loops' bits, for odd lengths (the wide
// loops' tails) and for every range of values, denormals, infinities and NaN included.
TEST(Analysis, EveryRunnableKernelSetGivesThePlainBits)
{
    const AnalysisKernels* sets = nullptr;
    const int runnable = runnableAnalysisKernels(&sets);
    ASSERT_GE(runnable, 1);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // Inputs to a reach from denormals to the top of the float range. Halving the exponent for b
    // still lets products overflow, as 2^127 * 2^63 does, or underflow to zero.
    std::uniform_int_distribution<int> exponent(-140, 127);
    constexpr int kValues = 4099; // odd: every vector width leaves a tail
    std::vector<float> a(2 * kValues), b(2 * kValues);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = std::ldexp(mantissa(random), exponent(random));
        b[i] = std::ldexp(mantissa(random), exponent(random) / 2);
    }
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()};
    for (size_t i = 0; i < std::size(specials); ++i)
    {
        // The stride of 3 puts the specials on real and imaginary parts by turns and on varying
        // vector lanes. The offset of 2 pairs unlike values, such as infinity with NaN.
        a[3 * i] = specials[i];
        a[3 * i + 1] = specials[(i + 2) % std::size(specials)];
    }
    const auto run = [&](const AnalysisKernels& set) {
        // The first 2 * kValues results are windowed products and the last kValues are magnitudes,
        // so one comparison covers both kernels.
        std::vector<float> out(3 * kValues);
        set.window(a.data(), b.data(), out.data(), 2 * kValues);
        set.magnitudes(a.data(), out.data() + 2 * kValues, kValues);
        return out;
    };
    const auto plain = run(sets[0]);
    for (int s = 1; s < runnable; ++s)
    {
        SCOPED_TRACE(sets[s].name);
        const auto wide = run(sets[s]);
        for (size_t i = 0; i < plain.size(); ++i)
        {
            // NaNs may differ in sign or payload, so any two count as equal. For the rest memcmp
            // is stricter than ==, as it tells -0 from +0.
            const bool bothNaN = std::isnan(plain[i]) && std::isnan(wide[i]);
            ASSERT_TRUE(bothNaN || std::memcmp(&plain[i], &wide[i], sizeof(float)) == 0) << "value " << i;
        }
    }
}
