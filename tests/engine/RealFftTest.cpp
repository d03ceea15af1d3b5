// The real FFT keeps JUCE's layout and scaling (unnormalised forward, inverse over N), and its
// inverse may write over its own input.
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmar::RealFft;

TEST(RealFft, CosineLandsInItsBinWithTheUnnormalisedGainAndTheInverseRestoresIt)
{
    for (int order : {12, 13, 14})
    {
        RealFft fft(order);
        const int n = fft.size();
        ASSERT_EQ(n, 1 << order);
        constexpr int kBin = 37;
        std::vector<float> samples(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            samples[static_cast<size_t>(i)] =
                0.25f + std::cos(2.0 * M_PI * kBin * i / n + 0.5) * 0.5f;
        const auto input = samples;
        std::vector<float> bins(static_cast<size_t>(n) + 2, -1.0f);
        fft.forward(samples.data(), bins.data());
        EXPECT_EQ(samples, input) << "the forward transform must leave its input alone";

        EXPECT_NEAR(bins[0], 0.25f * n, 1e-3f * n); // DC, unnormalised
        EXPECT_NEAR(bins[1], 0.0f, 1e-3f * n);
        EXPECT_NEAR(bins[2 * kBin], 0.25f * n * std::cos(0.5f), 1e-4f * n);
        EXPECT_NEAR(bins[2 * kBin + 1], 0.25f * n * std::sin(0.5f), 1e-4f * n);
        EXPECT_NEAR(bins[static_cast<size_t>(n)], 0.0f, 1e-4f * n); // Nyquist, the last pair
        EXPECT_NEAR(bins[static_cast<size_t>(n) + 1], 0.0f, 1e-4f * n);

        fft.inverse(bins.data(), bins.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(bins[static_cast<size_t>(i)], input[static_cast<size_t>(i)], 1e-5f) << order << " " << i;
    }
}
