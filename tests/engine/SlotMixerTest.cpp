// Following the automixer's channel table: liveness, shares, names, the whole-bus case and the blend.
#include "engine/SlotMixer.h"
#include "qm/ChannelTableWriter.h"
#include "support/PieceProbe.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmar;

namespace
{
struct MixerFixture : ::testing::Test
{
    std::unique_ptr<qm::ChannelTable> table = std::make_unique<qm::ChannelTable>();
    qm::ChannelTableWriter writer{table.get()};
    std::array<SlotStatus, kNumSlots> status{};
    std::array<VoiceProfile, kNumSlots> profiles{};
    std::array<Relaxed<std::uint8_t>, kNumChannels> eqOffDefault{};
    std::array<Relaxed<std::uint8_t>, kNumSlots> eqOff{};
    Relaxed<std::uint8_t> automixerPresent;
    Relaxed<std::int32_t> dominantSlot{-1};
    SlotMixer mixer;
    static constexpr std::uint32_t kNow = 1'000'000;

    MixerFixture() { std::memset(table.get(), 0, sizeof(qm::ChannelTable)); }

    void select(std::uint32_t now = kNow, int group = 1, const qm::ChannelTable* t = nullptr, bool useTable = true)
    {
        mixer.select(useTable ? (t != nullptr ? t : table.get()) : nullptr, now, group,
                     {status, profiles, eqOffDefault, automixerPresent, dominantSlot});
    }

    std::string nameOf(int slot)
    {
        char bytes[kNameBytes];
        profiles[static_cast<size_t>(slot)].name.read(bytes);
        return bytes;
    }
};
} // namespace

TEST_F(MixerFixture, SharesTopSlotAndDominance)
{
    struct Case
    {
        float gainA, gainB;
        float shareA, shareB;
        int topSlot, dominant;
    };
    const Case cases[] = {
        {0.6f, 0.2f, 0.75f, 0.25f, 3, 3},
        {0.4f, 0.4f, 0.5f, 0.5f, 3, -1}, // equal: the lower slot is top but nobody dominates
        {0.1f, 0.7f, 0.125f, 0.875f, 9, 9},
    };
    for (const auto& c : cases)
    {
        writer.setChannel(3, 1, c.gainA, "Ann", kNow);
        writer.setChannel(9, 1, c.gainB, "Ben", kNow);
        select();
        EXPECT_NEAR(status[3].share, c.shareA, 1e-4f);
        EXPECT_NEAR(status[9].share, c.shareB, 1e-4f);
        EXPECT_EQ(probe(mixer).topSlot, c.topSlot);
        EXPECT_EQ(dominantSlot, c.dominant);
        EXPECT_EQ(status[3].active, 1);
        EXPECT_EQ(status[kWholeBusSlot].active, 0);
        EXPECT_EQ(automixerPresent, 1);
    }
}

TEST_F(MixerFixture, ASilentGroupHoldsTheLastShares)
{
    writer.setChannel(2, 1, 0.8f, "Ann", kNow);
    writer.setChannel(5, 1, 0.2f, "Ben", kNow);
    select();
    writer.setLevel(2, 0.0f);
    writer.setLevel(5, 0.0f);
    select();
    EXPECT_EQ(dominantSlot, -1);
    EXPECT_EQ(probe(mixer).topShare, 0.0f);
    EXPECT_EQ(probe(mixer).topSlot, 2);
    EXPECT_NEAR(status[2].share, 0.8f, 1e-4f);

    // The same voices back at the same levels: Ann dominates again.
    writer.setLevel(2, 0.8f);
    writer.setLevel(5, 0.2f);
    select();
    EXPECT_EQ(dominantSlot, 2);
    EXPECT_NEAR(probe(mixer).topShare, 0.8f, 1e-4f);
}

TEST_F(MixerFixture, HeartbeatAgeDecidesLiveness)
{
    struct Case
    {
        std::uint32_t heartbeat, now;
        bool alive;
    };
    const Case cases[] = {
        {kNow - 399, kNow, true},
        {kNow - 400, kNow, false},
        {0xffffff00u, 0x00000010u, true}, // across the 32-bit wrap
        {kNow + 5, kNow, false},          // in the future reads as long stale
    };
    for (const auto& c : cases)
    {
        writer.setChannel(7, 1, 0.5f, "Ann", c.heartbeat);
        select(c.now);
        EXPECT_EQ(status[7].active, c.alive ? 1 : 0) << c.heartbeat << " at " << c.now;
        EXPECT_EQ(status[kWholeBusSlot].active, c.alive ? 0 : 1);
    }
}

TEST_F(MixerFixture, NamesFromTheTable)
{
    for (int unnamed : {0, 5, 12, 63})
        writer.setChannel(unnamed, 1, 0.5f, "", kNow);
    char long48[48];
    std::memset(long48, 'x', sizeof(long48));
    writer.setChannel(20, 1, 0.5f, "", kNow);
    qm::storeNameBytes(table->name[20], long48, 48);
    select();
    EXPECT_EQ(nameOf(0), "#0");
    EXPECT_EQ(nameOf(5), "#5");
    EXPECT_EQ(nameOf(12), "#12");
    EXPECT_EQ(nameOf(63), "#63");
    EXPECT_EQ(nameOf(20), std::string(47, 'x'));

    // A writer outside this project may leave control characters: none reaches the slot's name
    // (and so the window, the saved state or a terminal), and every other character stays.
    const char hostile[] = "\x1b]0;x\x07" "Eve\n12  A \xc2\x9b" "2J\xc3\xa9";
    writer.setChannel(21, 1, 0.5f, "", kNow);
    qm::storeNameBytes(table->name[21], hostile, sizeof(hostile));
    select();
    EXPECT_EQ(nameOf(21), "]0;xEve12  A 2J\xc3\xa9");

    // A rename keeps what the slot learned.
    profiles[5].n = 40;
    writer.setName(5, "Carol");
    select();
    EXPECT_EQ(nameOf(5), "Carol");
    EXPECT_EQ(profiles[5].n, 40);
}

TEST_F(MixerFixture, OtherGroupsAndNoTableMeanTheWholeBus)
{
    writer.setChannel(4, 2, 0.9f, "Ann", kNow); // group B while this instance follows A
    writer.setChannel(6, 9, 0.9f, "Odd", kNow); // no group at all
    eqOffDefault[4] = 0;
    select();
    EXPECT_EQ(status[4].active, 0);
    EXPECT_EQ(status[6].active, 0);
    EXPECT_EQ(status[kWholeBusSlot].active, 1);
    EXPECT_EQ(status[kWholeBusSlot].share, 1.0f);
    EXPECT_EQ(dominantSlot, kWholeBusSlot);
    EXPECT_EQ(automixerPresent, 0);
    EXPECT_EQ(nameOf(kWholeBusSlot), "#bus");

    select(kNow, 2);
    EXPECT_EQ(status[4].active, 1);
    EXPECT_EQ(dominantSlot, 4);

    select(); // back on group A: Ann's channel is another group's again, and leaves the blend
    EXPECT_EQ(status[4].active, 0);
    EXPECT_EQ(dominantSlot, kWholeBusSlot);

    status[4].active = 1;
    select(kNow, 1, nullptr, false); // no table: slots 0..63 keep their flags
    EXPECT_EQ(status[4].active, 1);
    EXPECT_EQ(dominantSlot, kWholeBusSlot);
}

TEST_F(MixerFixture, EqOffDefaultComesFromBit31)
{
    writer.setChannel(8, 1, 0.5f, "Trig", kNow, true);
    writer.setChannel(9, 1, 0.5f, "Plain", kNow, false);
    select();
    EXPECT_EQ(eqOffDefault[8], 1);
    EXPECT_EQ(eqOffDefault[9], 0);
    EXPECT_NEAR(status[8].share, 0.5f, 1e-4f); // the flag bit does not leak into the gain
}

TEST_F(MixerFixture, BlendIsAWeightedSumScaledByProgressAndAmount)
{
    writer.setChannel(0, 1, 0.7f, "Ann", kNow);
    writer.setChannel(1, 1, 0.3f, "Ben", kNow);
    select();
    for (int f = 0; f < kNumFilters; ++f)
    {
        profiles[0].gains[static_cast<size_t>(f)] = 6.0f;
        profiles[1].gains[static_cast<size_t>(f)] = -4.0f;
    }
    profiles[0].progress = 1.0f;
    profiles[1].progress = 0.5f;

    float targets[kNumFilters];
    for (int i = 0; i < 5000; ++i)
        mixer.blend(1.0f, SlotMixer::blendCoefficient(48000.0), profiles, eqOff, targets);
    EXPECT_NEAR(targets[3], 0.7f * 6.0f + 0.3f * 0.5f * -4.0f, 1e-3f);

    mixer.blend(0.5f, SlotMixer::blendCoefficient(48000.0), profiles, eqOff, targets);
    EXPECT_NEAR(targets[3], 0.5f * (0.7f * 6.0f - 0.6f), 1e-3f);

    eqOff[0] = 1; // still weighted, but adds nothing
    mixer.blend(1.0f, SlotMixer::blendCoefficient(48000.0), profiles, eqOff, targets);
    EXPECT_NEAR(targets[3], -0.6f, 1e-3f);
    EXPECT_NEAR(probe(mixer).voiceWeights[0], 0.7f, 1e-3f);

    mixer.blend(0.0f, SlotMixer::blendCoefficient(48000.0), profiles, eqOff, targets); // bypass
    for (float t : targets)
        EXPECT_EQ(t, 0.0f);
}

// Settled weights are not smoothed again; new shares and a new coefficient must each wake them,
// and a slot that comes to weigh must join the blend at once.
TEST_F(MixerFixture, SettledWeightsWakeWhenTheSharesOrTheSmoothingChange)
{
    const float beta = SlotMixer::blendCoefficient(48000.0);
    constexpr float kStalling = 1e-9f; // a step this small moves no weight
    for (int f = 0; f < kNumFilters; ++f)
        profiles[2].gains[static_cast<size_t>(f)] = 5.0f;
    profiles[2].progress = 1.0f;
    float targets[kNumFilters];
    const auto settle = [&] {
        for (int i = 0; i < 5000; ++i)
            mixer.blend(1.0f, beta, profiles, eqOff, targets);
    };
    const auto changeGain = [&](int channel, float gain, const char* name) {
        writer.setChannel(channel, 1, gain, name, kNow);
        select();
    };
    writer.setChannel(1, 1, 0.3f, "Ben", kNow);
    changeGain(0, 0.7f, "Ann");
    settle();
    const float settledAnn = probe(mixer).voiceWeights[0];

    // New shares under a stalling coefficient: nothing moves, and that state is settled too.
    changeGain(0, 0.5f, "Ann");
    mixer.blend(1.0f, kStalling, profiles, eqOff, targets);
    EXPECT_EQ(probe(mixer).voiceWeights[0], settledAnn);

    // The usual coefficient again: one step towards the new shares.
    mixer.blend(1.0f, beta, profiles, eqOff, targets);
    EXPECT_EQ(probe(mixer).voiceWeights[0], settledAnn + (probe(mixer).shares[0] - settledAnn) * beta);
    EXPECT_NE(probe(mixer).voiceWeights[0], settledAnn);

    // A new voice weighs from its first step, and its curve blends in at once.
    settle();
    changeGain(2, 0.3f, "Cid");
    mixer.blend(1.0f, beta, profiles, eqOff, targets);
    EXPECT_EQ(probe(mixer).voiceWeights[2], probe(mixer).shares[2] * beta);
    EXPECT_EQ(targets[0], probe(mixer).voiceWeights[2] * 5.0f);

    // Settled again, then the voice falls silent: its weight must follow.
    settle();
    const float settledCid = probe(mixer).voiceWeights[2];
    changeGain(2, 0.0f, "Cid");
    mixer.blend(1.0f, beta, profiles, eqOff, targets);
    EXPECT_LT(probe(mixer).voiceWeights[2], settledCid);
}

// The clock is a system call: a selection reads it once at most, and not at all when no channel
// of the table is in the group.
TEST_F(MixerFixture, TheClockIsReadOnlyWhenAChannelsAgeMatters)
{
    static int reads = 0;
    const auto counter = []() -> std::uint32_t {
        ++reads;
        return kNow;
    };
    struct Case
    {
        const char* table;
        int groupOfChannels; // of channels 0, 5 and 9
        int expectedReads;
    };
    const Case cases[] = {
        {"empty", 0, 0},
        {"others' group", 2, 0},
        {"three channels in ours", 1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.table);
        for (int channel : {0, 5, 9})
            writer.setChannel(channel, c.groupOfChannels, 0.5f, "Ann", kNow);
        reads = 0;
        mixer.select(table.get(), SelectionClock::reading(counter), 1,
                     {status, profiles, eqOffDefault, automixerPresent, dominantSlot});
        EXPECT_EQ(reads, c.expectedReads);
        EXPECT_EQ(automixerPresent, c.expectedReads > 0 ? 1 : 0); // the beats read as live
    }
}
