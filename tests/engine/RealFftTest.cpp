// The real FFT keeps JUCE's layout and scaling (unnormalised forward, inverse over N), gives the
// same bits whether or not the caller's arrays are aligned, and its inverse may overwrite its input.
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmar::FftBuffer;
using velmar::RealFft;

TEST(RealFft, CosineLandsInItsBinWithTheUnnormalisedGainAndTheInverseRestoresIt)
{
    for (int order : {12, 13, 14})
    {
        RealFft fft(order);
        const int n = fft.size();
        ASSERT_EQ(n, 1 << order);
        constexpr int kBin = 37;
        const auto count = static_cast<size_t>(n);
        // Offset 0 keeps the FFTW alignment, offset 1 loses it and takes the staged copies.
        FftBuffer samplesStore(count + 1);
        FftBuffer binsStore(count + 3);
        std::vector<float> alignedBins;
        for (size_t offset : {0u, 1u})
        {
            float* samples = samplesStore.data() + offset;
            float* bins = binsStore.data() + offset;
            for (int i = 0; i < n; ++i)
                samples[i] = 0.25f + static_cast<float>(std::cos(2.0 * M_PI * kBin * i / n + 0.5)) * 0.5f;
            const std::vector<float> input(samples, samples + n);
            fft.forward(samples, bins);
            ASSERT_EQ(std::vector<float>(samples, samples + n), input) << "the input must be left alone";
            if (offset == 0)
                alignedBins.assign(bins, bins + n + 2);
            else
                ASSERT_EQ(std::vector<float>(bins, bins + n + 2), alignedBins) << "staged copies changed the bits";

            const float gain = 0.25f * static_cast<float>(n);
            EXPECT_NEAR(bins[0], gain, 1e-3f * gain); // DC, unnormalised
            EXPECT_NEAR(bins[1], 0.0f, 1e-4f * gain);
            EXPECT_NEAR(bins[2 * kBin], gain * std::cos(0.5f), 1e-4f * gain);
            EXPECT_NEAR(bins[2 * kBin + 1], gain * std::sin(0.5f), 1e-4f * gain);
            EXPECT_NEAR(bins[n], 0.0f, 1e-4f * gain); // Nyquist, the last pair
            EXPECT_NEAR(bins[n + 1], 0.0f, 1e-4f * gain);

            fft.inverse(bins, bins);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(bins[i], input[static_cast<size_t>(i)], 1e-5f) << order << " " << offset << " " << i;
        }
    }
}
