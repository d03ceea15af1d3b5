// What preparation builds from the sample rate: FFT size, window, calibration, band layout and
// the band-to-gain fit matrix.
#include "engine/CurveFit.h"
#include "engine/SpectralAnalyser.h"
#include "support/PieceProbe.h"

#include <gtest/gtest.h>

using namespace velmar;

// Checks the tables that SpectralAnalyser and CurveFit derive from the sample rate alone. Each
// test calls prepare and then reads the results, through probe for the analyser and directly from
// fitMatrix for the fit. The rate sets the FFT size, which sets the hop, the buffer sizes and the
// bin spacing, and the spacing decides which bins each band takes and with what weight.
TEST(Preparation, FftOrderByRate)
{
    const std::pair<double, int> cases[] = {{8000, 12},  {44100, 12},  {48000, 12},  {50000, 12}, {50001, 13},
                                            {96000, 13}, {100000, 13}, {100001, 14}, {192000, 14}};
    for (auto [rate, order] : cases)
        EXPECT_EQ(SpectralAnalyser::fftOrderFor(rate), order) << rate;

    SpectralAnalyser analyser;
    analyser.prepare(96000.0);
    EXPECT_EQ(probe(analyser).fftSize, 8192);
    EXPECT_EQ(probe(analyser).hopSize, 4096);
    EXPECT_FLOAT_EQ(analyser.framePeriod(), 4096.0f / 96000.0f);
}

TEST(Preparation, WindowCalibrationAndBandLayoutAt48k)
{
    SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    EXPECT_EQ(probe(analyser).fftSize, 4096);
    EXPECT_EQ(probe(analyser).hopSize, 2048);
    EXPECT_NEAR(probe(analyser).powerScale, 6.357829e-7f, 1e-12f);
    EXPECT_EQ(probe(analyser).analysisWindow[0], 0.0f);
    EXPECT_EQ(probe(analyser).analysisWindow[2048], 1.0f);
    // With its peak at exactly N/2 and a last sample above zero, the window is periodic; a
    // symmetric one would also end on 0.
    EXPECT_GT(probe(analyser).analysisWindow[4095], 0.0f);
    EXPECT_EQ(probe(analyser).inputFifo.size(), 4096u);
    EXPECT_EQ(probe(analyser).windowedFrame.size(), 4096u);
    // N + 2 floats hold the N/2 + 1 = 2049 complex bins from DC to Nyquist.
    EXPECT_EQ(probe(analyser).spectrum.size(), 4098u);
    EXPECT_EQ(probe(analyser).acfBuffer.size(), 4098u);

    // bandBins is one flat array of alternating bin number and weight. Start and end index its
    // floats, not its pairs, hence the step of 2.
    auto pairs = [&](int band) {
        std::vector<std::pair<int, float>> out;
        for (int p = probe(analyser).bandBinStart[band]; p < probe(analyser).bandBinEnd[band]; p += 2)
            out.emplace_back(static_cast<int>(probe(analyser).bandBins[p]), probe(analyser).bandBins[p + 1]);
        return out;
    };
    // A weight is the part of a bin's width inside the band. Bins are 11.72 Hz wide, so bin 5
    // spans 52.73 to 64.45 Hz; a lower band edge at 55.68 Hz leaves 0.7485 of it.
    const auto band0 = pairs(0);
    ASSERT_EQ(band0.size(), 2u);
    EXPECT_EQ(band0[0].first, 5);
    EXPECT_NEAR(band0[0].second, 0.7485f, 1e-4f);
    EXPECT_EQ(band0[1].first, 6);
    EXPECT_NEAR(band0[1].second, 0.4865f, 1e-4f);
    const auto band1 = pairs(1);
    ASSERT_EQ(band1.size(), 3u);
    EXPECT_NEAR(band1[0].second, 0.5135f, 1e-4f);
    EXPECT_NEAR(band1[1].second, 1.0f, 1e-6f);
    EXPECT_NEAR(band1[2].second, 0.0425f, 1e-4f);
    EXPECT_NEAR(band0[1].second + band1[0].second, 1.0f, 1e-6f); // a shared bin is split in full
    const auto band24 = pairs(24);
    EXPECT_EQ(band24.front().first, 1216);
    EXPECT_EQ(band24.back().first, 1533);
    // Bins 5 to 1533 are 1529 bins, and the 24 inner band edges each split one bin between two
    // bands, which gives 1553 pairs.
    EXPECT_EQ(probe(analyser).bandBins.size(), 2u * 1553u);
}

TEST(Preparation, TopBandsAreEmptyAt22k)
{
    SpectralAnalyser analyser;
    analyser.prepare(22050.0);
    // Equal start and end mark an empty band. Band 23 begins near 11.3 kHz, above the 11025 Hz
    // Nyquist limit, while band 22 still has bins below it.
    EXPECT_EQ(probe(analyser).bandBinStart[23], probe(analyser).bandBinEnd[23]);
    EXPECT_EQ(probe(analyser).bandBinStart[24], probe(analyser).bandBinEnd[24]);
    EXPECT_LT(probe(analyser).bandBinStart[22], probe(analyser).bandBinEnd[22]);
}

TEST(Preparation, RepeatedPreparationGivesIdenticalTablesAndKeepsCapacity)
{
    SpectralAnalyser analyser;
    analyser.prepare(48000.0);
    const auto bins = probe(analyser).bandBins;
    const auto* data = probe(analyser).bandBins.data();
    probe(analyser).noiseFloor[3] = 0.25f;
    analyser.prepare(48000.0);
    EXPECT_EQ(probe(analyser).bandBins, bins);
    // An unchanged address shows that the second prepare reused the storage.
    EXPECT_EQ(probe(analyser).bandBins.data(), data);
    EXPECT_EQ(probe(analyser).noiseFloor[3], 0.25f); // left for the next frame to re-initialise
    EXPECT_EQ(probe(analyser).floorFrames, 0);
}

TEST(FitMatrix, MatchesTheReferenceFitAt48k)
{
    CurveFit fit;
    fit.prepare(48000.0);
    EXPECT_NEAR(fit.fitMatrix[5][12], 0.9015, 5e-4);
    EXPECT_NEAR(fit.fitMatrix[0][0], 0.7152, 5e-4);

    // A flat 6 dB curve does not ask 6 dB of each section: the inner ones get about 3 dB and the
    // outermost about 7.
    const double expected[kNumFilters] = {7.23, 4.38, 3.20, 3.36, 3.09, 3.05, 3.13, 3.27, 3.09, 4.66, 6.67};
    for (int c = 0; c < kNumFilters; ++c)
    {
        double gain = 0;
        for (int b = 0; b < kNumBands; ++b)
            gain += fit.fitMatrix[c][b] * 6.0;
        EXPECT_NEAR(gain, expected[c], 0.01) << c;
    }
}

TEST(FitMatrix, PeakProbeReadsItsOwnGainAtItsCentreAtCommonRates)
{
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
        EXPECT_NEAR(responseDb(designSection(5, 6.0, rate), cappedOmega(bandCentreHz(12), rate)) / 6.0, 1.0, 1e-9);
}
