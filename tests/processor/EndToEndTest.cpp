// Three talkers of different pitch and timbre, each dominant in turn behind an automixer: each is
// learned under its own name, and each one's curve moves its long-term spectrum towards its target.
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using testsupport::Channel;
using testsupport::Harness;
using namespace velmar;

namespace
{
/** RMS over bands 4..21 of the level's distance from the target, after aligning their means. */
double deviationDb(const float (&levelDb)[kNumBands], const float (&targetDb)[kNumBands])
{
    double mean = 0;
    for (int k = 4; k <= 21; ++k)
        mean += levelDb[k] - targetDb[k];
    mean /= 18;
    double sum = 0;
    for (int k = 4; k <= 21; ++k)
    {
        const double e = levelDb[k] - targetDb[k] - mean;
        sum += e * e;
    }
    return std::sqrt(sum / 18);
}
} // namespace

TEST(EndToEnd, EachTalkerIsLearnedAndMovedTowardsItsTarget)
{
    struct Talker
    {
        const char* name;
        double f0, formant1, formant2;
    };
    const Talker talkers[] = {{"Boomy", 95.0, 300.0, 900.0}, {"Thin", 180.0, 900.0, 3200.0}, {"Harsh", 140.0, 700.0, 3800.0}};

    Harness h;
    std::vector<Channel> live{{0, talkers[0].name, 0.0f}, {1, talkers[1].name, 0.0f}, {2, talkers[2].name, 0.0f}};
    for (int turn = 0; turn < 3; ++turn)
    {
        for (int c = 0; c < 3; ++c)
            live[static_cast<size_t>(c)].gain = c == turn ? 0.9f : 0.05f;
        h.automix(live);
        const auto& t = talkers[turn];
        h.run(testsignals::talker(t.f0, t.formant1, t.formant2, 0.3f, 48000 * 4, 48000.0, static_cast<std::uint32_t>(turn + 3)), live);
    }

    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(talkers[c].name);
        const auto& profile = engineOf(h.processor).profiles[static_cast<size_t>(c)];
        ASSERT_GT(profile.n, 20);
        EXPECT_EQ(profile.progress, 1.0f);
        EXPECT_NEAR(std::exp2(static_cast<float>(profile.logPitch)), talkers[c].f0, talkers[c].f0 * 0.08);

        float target[kNumBands], before[kNumBands], after[kNumBands], gains[kNumFilters];
        CurveFit::target(profile.logPitch, target);
        for (int f = 0; f < kNumFilters; ++f)
            gains[f] = profile.gains[static_cast<size_t>(f)];
        for (int k = 0; k < kNumBands; ++k)
        {
            before[k] = 10.0f * std::log10(profile.spectrum[static_cast<size_t>(k)] + 1e-20f);
            after[k] = before[k] + static_cast<float>(cascadeResponseDb(gains, 48000.0, bandCentreHz(k)));
        }
        const double dBefore = deviationDb(before, target);
        const double dAfter = deviationDb(after, target);
        EXPECT_LT(dAfter, 0.75 * dBefore) << dBefore << " -> " << dAfter;
    }
    // The boomy voice is cut low, the thin one lifted there.
    EXPECT_LT(engineOf(h.processor).profiles[0].gains[2], engineOf(h.processor).profiles[1].gains[2]);
}
