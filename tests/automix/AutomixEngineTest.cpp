// One automixer channel's engine against a table and an exchange in memory: the shares of a
// group, the weight, silence, and what another writer may leave in the exchange.
#include "engine/AutomixEngine.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using automix::AutomixEngine;
using automix::AutomixSettings;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct Group
{
    explicit Group(std::vector<float> weightsDb) : weights(std::move(weightsDb)), engines(weights.size())
    {
        for (auto& engine : engines)
            engine.prepare(kRate);
    }

    /** Every channel's own signal (same length), block by block; channel c publishes on c. */
    void run(const std::vector<std::vector<float>>& signals)
    {
        for (size_t at = 0; at + kBlock <= signals[0].size(); at += kBlock)
        {
            now += 3;
            for (const int other : otherWriters)
                qm::storeWord(table.heartbeat[other], now);
            for (size_t c = 0; c < engines.size(); ++c)
            {
                std::vector<float> block(signals[c].begin() + static_cast<long>(at),
                                         signals[c].begin() + static_cast<long>(at + kBlock));
                float* channels[] = {block.data()};
                AutomixSettings settings;
                settings.weightDb = weights[c];
                engines[c].process(channels, 1, kBlock, settings,
                                   automix::Publication{&table, &exchange, static_cast<int>(c), now});
            }
        }
    }

    float gainSum() const
    {
        float sum = 0.0f;
        for (const auto& engine : engines)
            sum += engine.gain();
        return sum;
    }

    std::vector<float> weights;
    std::vector<AutomixEngine> engines;
    qm::ChannelTable table{};
    automix::Exchange exchange{};
    std::uint32_t now = 1000;
    std::vector<int> otherWriters; // channels of other writers, kept alive block by block
};

std::vector<float> steadyNoise(float amplitude, std::uint32_t seed)
{
    return testsignals::noise(amplitude, 48000, seed);
}

TEST(AutomixEngine, SharesFollowPowerAndWeightAndMakeOneWhole)
{
    struct Case
    {
        const char* what;
        float amplitudeB, weightB;
        float expectedShareA;
    };
    for (const auto& c : {Case{"equal voices", 0.2f, 0.0f, 0.5f}, Case{"B 6 dB quieter", 0.1f, 0.0f, 0.8f},
                          Case{"B weighted +3 dB", 0.2f, 10.0f * std::log10(2.0f), 1.0f / 3.0f},
                          Case{"B silent", 0.0f, 0.0f, 1.0f}})
    {
        Group group({0.0f, c.weightB});
        group.run({steadyNoise(0.2f, 1), steadyNoise(c.amplitudeB, 2)});
        EXPECT_NEAR(group.engines[0].gain(), c.expectedShareA, 0.03) << c.what;
        EXPECT_NEAR(group.gainSum(), 1.0f, 0.01) << c.what;
        // The level published in the table is the gain, in 16-bit steps.
        EXPECT_NEAR(qm::gainBits(group.table.level[0]) / 65535.0f, group.engines[0].gain(), 1.0e-4f) << c.what;
    }
}

TEST(AutomixEngine, SilenceOfTheWholeGroupHoldsTheLastGains)
{
    Group group({0.0f, 0.0f});
    group.run({steadyNoise(0.2f, 1), steadyNoise(0.05f, 2)});
    const float before = group.engines[0].gain();
    ASSERT_GT(before, 0.8f);
    // The powers fade out over a quarter of a second; then nothing moves any more.
    const std::vector<float> silence(24000, 0.0f);
    group.run({silence, silence});
    const float held = group.engines[0].gain();
    group.run({silence, silence});
    EXPECT_EQ(group.engines[0].gain(), held);
    EXPECT_NEAR(held, before, 0.01f);
    // Each channel reads the others' powers of this block or the one before, so while the powers
    // fade the shares stray a little from one whole; they are held as they stand.
    EXPECT_NEAR(group.gainSum(), 1.0f, 0.02f);
}

TEST(AutomixEngine, OddValuesInTheExchangeCountAsSilence)
{
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f})
    {
        Group group({0.0f});
        // A live channel of the group that another writer fills with nonsense.
        group.otherWriters = {9};
        qm::storeWord(group.table.group[9], 1);
        automix::storePower(group.exchange.power[9], odd);
        group.run({steadyNoise(0.2f, 4)});
        EXPECT_NEAR(group.engines[0].gain(), 1.0f, 1.0e-3f) << odd;
    }
}

TEST(AutomixEngine, AnotherGroupAndDeadChannelsDoNotShare)
{
    Group group({0.0f});
    qm::storeWord(group.table.group[5], 2); // group B, loud
    automix::storePower(group.exchange.power[5], 1.0f);
    qm::storeWord(group.table.group[6], 1); // group A, loud, but its heartbeat is old
    automix::storePower(group.exchange.power[6], 1.0f);
    group.otherWriters = {5};
    group.table.heartbeat[6] = group.now - 10000;
    group.run({steadyNoise(0.1f, 3)});
    EXPECT_NEAR(group.engines[0].gain(), 1.0f, 1.0e-3f);
}
} // namespace
