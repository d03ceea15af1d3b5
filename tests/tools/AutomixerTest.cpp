// The built-in gain-sharing automixer on its own: who gets the gain, how fast it moves, that the
// gains always share out one, and that one bad sample does not spoil them.
#include "render/GainSharingAutomixer.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using velmartools::GainSharingAutomixer;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms

/** Runs the channels through the automixer; returns each channel's mean gain over the last half
    and checks on the way that the gains add up to one. */
std::vector<float> settledGains(const std::vector<std::vector<float>>& channels)
{
    GainSharingAutomixer mixer(static_cast<int>(channels.size()), kRate);
    const int length = static_cast<int>(channels[0].size());
    std::vector<float> mix(static_cast<size_t>(kBlock));
    std::vector<const float*> pointers(channels.size());
    std::vector<float> sums(channels.size(), 0.0f);
    int counted = 0;
    for (int p = 0; p + kBlock <= length; p += kBlock)
    {
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + p;
        mixer.process(pointers.data(), kBlock, mix.data());
        float total = 0.0f;
        for (int c = 0; c < mixer.numChannels(); ++c)
            total += mixer.gain(c);
        EXPECT_NEAR(total, 1.0f, 1e-3f);
        if (p >= length / 2)
        {
            for (int c = 0; c < mixer.numChannels(); ++c)
                sums[static_cast<size_t>(c)] += mixer.gain(c);
            ++counted;
        }
    }
    for (auto& s : sums)
        s /= static_cast<float>(counted);
    return sums;
}

std::vector<float> noiseAt(float amplitude, std::uint32_t seed)
{
    return testsignals::noise(amplitude, static_cast<int>(kRate), seed);
}
} // namespace

TEST(GainSharingAutomixer, SharesFollowPower)
{
    struct Case
    {
        const char* what;
        std::vector<float> amplitudes;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"one talker, two quiet mics", {0.3f, 0.001f, 0.001f}, {1.0f, 0.0f, 0.0f}},
        {"two equal talkers", {0.3f, 0.3f, 0.0f}, {0.5f, 0.5f, 0.0f}},
        {"twice the level takes four times the power", {0.3f, 0.15f}, {0.8f, 0.2f}},
        {"an idle desk shares equally", {0.0f, 0.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> channels;
        for (size_t i = 0; i < c.amplitudes.size(); ++i)
            channels.push_back(noiseAt(c.amplitudes[i], static_cast<std::uint32_t>(i + 11)));
        const auto gains = settledGains(channels);
        for (size_t i = 0; i < gains.size(); ++i)
            EXPECT_NEAR(gains[i], c.expected[i], 0.03f) << "channel " << i;
    }
}

TEST(GainSharingAutomixer, TurnTakingMovesTheGainWithinTensOfMilliseconds)
{
    // Alice talks for half a second, then Bob; each mic hears only its talker.
    const int half = static_cast<int>(kRate / 2);
    auto alice = testsignals::noise(0.3f, 2 * half, 3);
    auto bob = testsignals::noise(0.3f, 2 * half, 4);
    std::fill(alice.begin() + half, alice.end(), 0.0f);
    std::fill(bob.begin(), bob.begin() + half, 0.0f);

    GainSharingAutomixer mixer(2, kRate);
    std::vector<float> mix(alice.size());
    const float* inputs[] = {alice.data(), bob.data()};
    const int switchWindow = static_cast<int>(0.1 * kRate); // 100 ms after each change
    mixer.process(inputs, half, mix.data());
    EXPECT_GT(mixer.gain(0), 0.95f);
    const float* later[] = {alice.data() + half, bob.data() + half};
    mixer.process(later, switchWindow, mix.data() + half);
    EXPECT_GT(mixer.gain(1), 0.9f);
    EXPECT_LT(mixer.gain(0), 0.1f);
    // The mix passes the talker at almost unity gain: the shares add to one.
    const float expected = mixer.gain(1) * bob[static_cast<size_t>(half + switchWindow - 1)];
    EXPECT_NEAR(mix[static_cast<size_t>(half + switchWindow - 1)], expected, 1e-6f);
}

TEST(GainSharingAutomixer, OneNonFiniteOrOverflowingSampleLeavesTheSharesAsTheyWere)
{
    // Alice talks, Bob's microphone hears the room; one sample of Bob's is bad.
    const int length = static_cast<int>(kRate);
    const int bad = length / 4;
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f}) // 1e30 squares past float
    {
        SCOPED_TRACE(value);
        const auto alice = testsignals::noise(0.3f, length, 3);
        auto bob = testsignals::noise(0.001f, length, 4);
        bob[static_cast<size_t>(bad)] = value;
        GainSharingAutomixer mixer(2, kRate);
        std::vector<float> mix(static_cast<size_t>(length));
        const float* inputs[] = {alice.data(), bob.data()};
        mixer.process(inputs, length, mix.data());
        EXPECT_TRUE(std::isfinite(mixer.gain(0)) && std::isfinite(mixer.gain(1)));
        EXPECT_NEAR(mixer.gain(0) + mixer.gain(1), 1.0f, 1e-3f);
        EXPECT_GT(mixer.gain(0), 0.95f);
        // The bad sample passes through; every later one of the mix is Alice at nearly full gain.
        for (int i = bad + 1; i < length; ++i)
            ASSERT_TRUE(std::isfinite(mix[static_cast<size_t>(i)])) << i;
        EXPECT_NEAR(mix.back(), mixer.gain(0) * alice.back() + mixer.gain(1) * bob.back(), 1e-6f);
    }
}
