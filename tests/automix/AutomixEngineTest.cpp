// One automixer channel's engine against a table and an exchange in memory: the shares of a
// group, the weight, silence, and what another writer may leave in the exchange.
#include "automix/engine/AutomixEngine.h"

#include "support/SharedFiles.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <limits>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

TEST(AutomixEngine, AWeightChangedWhileRunningTakesEffectAndChangedBackRestores)
{
    Group group({0.0f, 0.0f});
    const auto a = steadyNoise(0.2f, 1), b = steadyNoise(0.2f, 2);
    for (const auto& [weightB, expectedShareA] :
         {std::pair{0.0f, 0.5f}, std::pair{10.0f * std::log10(2.0f), 1.0f / 3.0f}, std::pair{0.0f, 0.5f}})
    {
        group.weights[1] = weightB;
        group.run({a, b});
        EXPECT_NEAR(group.engines[0].gain(), expectedShareA, 0.03) << "B weighted " << weightB << " dB";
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

TEST(AutomixEngine, ANameChosenBeforeTheOneHandedOverIsDropped)
{
    // Two threads renaming at once: the later choice reaches the engine first.
    AutomixEngine engine;
    engine.prepare(kRate);
    qm::ChannelTable table{};
    automix::Exchange exchange{};
    std::vector<float> block(kBlock, 0.0f);
    float* channels[] = {block.data()};
    const auto publishedAfter = [&](std::initializer_list<std::pair<const char*, std::uint32_t>> handOvers) {
        for (const auto& [name, order] : handOvers)
            engine.setName(name, order);
        engine.process(channels, 1, kBlock, AutomixSettings{}, automix::Publication{&table, &exchange, 0, 1000});
        return std::string(table.name[0]);
    };
    EXPECT_EQ(publishedAfter({{"Ana", 2}, {"Ben", 1}}), "Ana");
    EXPECT_EQ(publishedAfter({{"Cy", 3}}), "Cy");
    EXPECT_EQ(publishedAfter({{"Dee", 0xffffffffu}}), "Cy");       // older across the wrap of the count
    EXPECT_EQ(publishedAfter({{"Eve", 0x7ffffff0u}, {"Fay", 4}}), "Eve"); // and newer
}

TEST(AutomixEngine, ABurstOfHugeSamplesNeverTurnsTheGainNaN)
{
    // A plug-in upstream that blew up: 512 finite samples near 1e19, whose power times a weight of
    // +9 dB or more overflows a float, beside another live channel of the group.
    for (const float weightDb : {9.0f, 12.0f})
    {
        AutomixEngine engine;
        engine.prepare(kRate);
        qm::ChannelTable table{};
        automix::Exchange exchange{};
        qm::storeWord(table.group[1], 1);
        automix::storePower(exchange.power[1], 0.001f);
        AutomixSettings settings;
        settings.weightDb = weightDb;
        const auto speech = testsignals::noise(0.2f, 3 * 48000, 5);
        std::uint32_t now = 1000;
        bool allFinite = true;
        for (int b = 0; b * kBlock + kBlock <= static_cast<int>(speech.size()); ++b)
        {
            std::vector<float> block(speech.begin() + b * kBlock, speech.begin() + (b + 1) * kBlock);
            if (b >= 8 && b < 12)
                std::fill(block.begin(), block.end(), 1.0e19f); // four blocks of 128: 512 samples
            float* channels[] = {block.data()};
            now += 3;
            qm::storeWord(table.heartbeat[1], now);
            engine.process(channels, 1, kBlock, settings, automix::Publication{&table, &exchange, 0, now});
            for (const float x : block)
                allFinite = allFinite && std::isfinite(x);
        }
        EXPECT_TRUE(allFinite) << weightDb << " dB";
        EXPECT_TRUE(std::isfinite(engine.gain())) << weightDb << " dB";
        EXPECT_TRUE(engine.share() >= 0.0f && engine.share() <= 1.0f) << weightDb << " dB";
        EXPECT_TRUE(std::isfinite(automix::loadPower(exchange.power[0]))) << weightDb << " dB";
        // Seconds later the burst has faded from the follower: the share is the speech's again.
        EXPECT_GT(engine.gain(), 0.9f) << weightDb << " dB";
    }
}

TEST(AutomixEngine, TheTableIsStoredToOnlyWhenAFieldChangesAndTheHeartbeatEveryBeatPeriod)
{
    // A store into a page the kernel has just written back faults on the audio thread. Here the
    // table's page turns read-only once a steady channel is published, so a store ends the child.
    const int status = testsupport::inChild([] {
        const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* page = ::mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return 3;
        auto* table = new (page) qm::ChannelTable{};
        automix::Exchange exchange{};
        AutomixEngine engine;
        engine.prepare(kRate);
        const auto speech = steadyNoise(0.2f, 6);
        std::uint32_t now = 1000;
        const auto play = [&](int blocks) {
            for (int b = 0; b < blocks; ++b, now += 2)
            {
                std::vector<float> block(speech.begin(), speech.begin() + kBlock);
                float* channels[] = {block.data()};
                engine.process(channels, 1, kBlock, AutomixSettings{}, automix::Publication{table, &exchange, 0, now});
            }
        };
        play(1); // alone, the channel has the whole share from the start: nothing but time moves
        if (qm::loadWord(table->heartbeat[0]) != 1000 || qm::loadWord(table->group[0]) != 1)
            return 4;
        ::mprotect(page, pageBytes, PROT_READ);
        play(static_cast<int>(AutomixEngine::kBeatMs / 2) - 1); // up to a moment before the next beat
        return 0;
    });
    EXPECT_EQ(status, 0) << (status == -1 ? "a store reached the unchanged table" : "");

    // The beat comes once its period has passed, and at once over a beat from before a restart of
    // the counter.
    qm::ChannelTable table{};
    automix::Exchange exchange{};
    AutomixEngine engine;
    engine.prepare(kRate);
    std::vector<float> block(kBlock, 0.0f);
    float* channels[] = {block.data()};
    const auto beatAfterABlockAt = [&](std::uint32_t now) {
        engine.process(channels, 1, kBlock, AutomixSettings{}, automix::Publication{&table, &exchange, 0, now});
        return qm::loadWord(table.heartbeat[0]);
    };
    EXPECT_EQ(beatAfterABlockAt(5000), 5000u);
    EXPECT_EQ(beatAfterABlockAt(5000 + AutomixEngine::kBeatMs - 1), 5000u);
    EXPECT_EQ(beatAfterABlockAt(5000 + AutomixEngine::kBeatMs), 5000u + AutomixEngine::kBeatMs);
    qm::storeWord(table.heartbeat[0], 5000u + 86400000u);
    EXPECT_EQ(beatAfterABlockAt(5200), 5200u);
}
} // namespace

// The per-sample work, for every channel count the engine gives a path of its own (mono, stereo,
// any other): after a silent block a lone channel's gain glides from its equal share, the whole,
// and each output sample is its input times the gain that the gain sharing's own one-pole pieces
// give, step by step, bit for bit; the power it publishes is theirs too.
TEST(AutomixEngine, EachChannelCountFollowsTheOnePolePiecesBitForBit)
{
    for (int channels : {1, 2, 3})
    {
        SCOPED_TRACE(channels);
        const std::vector<std::vector<float>> silence(static_cast<size_t>(channels), std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> input;
        for (int ch = 0; ch < channels; ++ch)
            input.push_back(testsignals::noise(0.3f, kBlock, static_cast<std::uint32_t>(ch + 7)));

        AutomixEngine engine;
        engine.prepare(kRate);
        qm::ChannelTable table{};
        automix::Exchange exchange{};
        automix::OnePole power, glide;
        power.prepare(automix::kPowerMs, kRate);
        glide.prepare(automix::kGainMs, kRate);
        glide.set(1.0f);
        for (const std::vector<std::vector<float>>* source : {&silence, static_cast<const decltype(silence)*>(&input)})
        {
            auto audio = *source;
            std::vector<float*> pointers;
            for (auto& channel : audio)
                pointers.push_back(channel.data());
            engine.process(pointers.data(), channels, kBlock, AutomixSettings{},
                           automix::Publication{&table, &exchange, 0, 1000});
            for (size_t i = 0; i < kBlock; ++i)
            {
                float square = 0.0f;
                for (const auto& channel : *source)
                    square += channel[i] * channel[i];
                automix::followPower(power, square * (1.0f / static_cast<float>(channels)));
                const float gain = glide.step(1.0f);
                for (size_t ch = 0; ch < audio.size(); ++ch)
                    ASSERT_EQ(audio[ch][i], (*source)[ch][i] * gain) << "sample " << i;
            }
            EXPECT_EQ(automix::loadPower(exchange.power[0]), power.value());
        }
        EXPECT_EQ(engine.gain(), glide.value());
        EXPECT_GT(power.value(), 0.0f);
    }
}
