// Learning voices through the real shared table: who learns when, pitch, and restoring saved voices.
#include "engine/VoiceLearner.h"
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/PieceProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using testsupport::Channel;
using testsupport::Harness;

namespace
{
// Two seconds at 48 kHz are 96000 samples; tests that read it in pieces must stay inside that
// length.
const auto kTalker = testsignals::talker(130.0, 550.0, 1600.0, 0.3f, 48000 * 2, 48000.0);
}

TEST(Learning, OnlyAClearlyDominantSlotLearns)
{
    // Gains 0.6 and 0.2 make shares of exactly 0.75 and 0.25 in 16-bit steps.
    struct Case
    {
        float gainA, gainB;
        bool learns;
    };
    // The shares 0.74 and 0.75 bracket the limit from both sides, so a small shift of the learning
    // threshold fails one of the two cases.
    for (const auto [gainA, gainB, learns] : {Case{0.74f, 0.26f, false}, Case{0.6f, 0.2f, true}})
    {
        // A new harness for each case, so frames learned in one cannot count in the other.
        Harness h;
        const std::vector<Channel> live{{0, "Ann", gainA}, {1, "Ben", gainB}};
        h.automix(live);
        h.run(kTalker, live);
        EXPECT_EQ(engineOf(h.processor).profiles[0].n > 0, learns) << gainA;
        EXPECT_EQ(engineOf(h.processor).profiles[1].n, 0);
        // With an automixer live the whole-bus slot must not learn, not even while no talker is
        // dominant enough.
        EXPECT_EQ(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 0);
    }
}

TEST(Learning, SlotsAlternatingFrameByFrameNeverLearn)
{
    Harness h(48000.0, 2048); // one analysis frame per block
    std::vector<Channel> a{{0, "Ann", 0.9f}, {1, "Ben", 0.1f}};
    std::vector<Channel> b{{0, "Ann", 0.1f}, {1, "Ben", 0.9f}};
    h.automix(a);
    h.run(std::vector<float>(2048, 0.0f), a); // the first frame completes after 4096 samples
    for (size_t block = 0; block < 40; ++block)
    {
        const auto& live = block % 2 == 0 ? a : b;
        h.automix(live);
        // The last block starts at 39 * 2048 = 79872 and ends at 81920. With more blocks the
        // remainder would still keep the end below 92048, inside the 96000 samples.
        h.run(std::vector<float>(kTalker.begin() + static_cast<long>(block * 2048 % 90000),
                                 kTalker.begin() + static_cast<long>(block * 2048 % 90000 + 2048)),
              live);
    }
    // Each slot held a 0.9 share in twenty of the forty frames. That is not enough, because the
    // frame before was always the other voice's.
    EXPECT_EQ(engineOf(h.processor).profiles[0].n, 0);
    EXPECT_EQ(engineOf(h.processor).profiles[1].n, 0);
}

TEST(Learning, SawtoothPitchIsFoundAtTheFirstDetection)
{
    Harness h;
    // 8192 samples complete three frames, at 4096, 6144 and 8192, of which the last two are
    // learned.
    h.run(testsignals::sawtooth(200.0, 0.5f, 4096 + 2048 * 2, 48000.0));
    const auto& bus = engineOf(h.processor).profiles[velmar::kWholeBusSlot];
    ASSERT_EQ(bus.n, 2); // the first frame only names the previous voice
    EXPECT_EQ(bus.pitchCount, 2);
    // So tight a tolerance means the first detection sets the pitch outright; averaging it in from
    // a distant starting value would miss.
    EXPECT_NEAR(bus.logPitch, std::log2(200.0f), 1e-5f);
    EXPECT_NEAR(bus.logPitch, 7.644f, 1e-3f);
    // Searches the spectrum of the last frame again, so it must come before the next run replaces
    // it. The period is 48000 / 200 = 240 samples, a whole number, so rounding the lag costs no
    // accuracy.
    const int lag = velmar::learning::findPitchLag(probe(engineOf(h.processor).analyser).magnitudes.data(),
                                                   probe(engineOf(h.processor).analyser).acfBuffer.data(), 4096,
                                                   *probe(engineOf(h.processor).analyser).fft, 48000.0);
    EXPECT_EQ(lag, 240);

    h.run(testsignals::sawtooth(200.0, 0.5f, 48000, 48000.0));
    // The reference taken above still points at the live profile, so it shows the values after
    // this second run.
    EXPECT_NEAR(bus.logPitch, 7.644f, 1e-3f);
    EXPECT_GE(bus.pitchCount, 4);
    EXPECT_NEAR(engineOf(h.processor).slotStatus[velmar::kWholeBusSlot].pitchHz, 200.0f, 0.1f);
}

TEST(Learning, WhisperUpdatesTheSpectrumButNotThePitch)
{
    Harness h;
    h.run(testsignals::noise(0.3f, 48000, 21));
    const auto& bus = engineOf(h.processor).profiles[velmar::kWholeBusSlot];
    EXPECT_GT(bus.n, 3);
    EXPECT_EQ(bus.pitchCount, 0);
    // Exact equality, since without a detection the pitch must stay untouched.
    EXPECT_EQ(bus.logPitch, velmar::kInitialLogPitch);
    EXPECT_GT(bus.spectrum[12], 0.0f);
    EXPECT_EQ(engineOf(h.processor).slotStatus[velmar::kWholeBusSlot].pitchHz, 0.0f); // fewer than 4 detections
    EXPECT_GT(engineOf(h.processor).slotStatus[velmar::kWholeBusSlot].progress, 0.0f);
}

TEST(Learning, AveragingWindowFollowsSpeed)
{
    using velmar::learning::learnFrames;
    // One second holds 48000 / 2048 = 23.4 frames, cut to 23. The whole-bus values fit two fifths
    // of the uncut number: 23.4 * 0.4 = 9.4 gives 9.
    EXPECT_EQ(learnFrames(0, 1.0f, 2048, 48000.0), 23);
    EXPECT_EQ(learnFrames(velmar::kWholeBusSlot, 1.0f, 2048, 48000.0), 9);
    EXPECT_EQ(learnFrames(0, 8.0f, 2048, 48000.0), 187);
    EXPECT_EQ(learnFrames(velmar::kWholeBusSlot, 8.0f, 2048, 48000.0), 75);
    EXPECT_EQ(learnFrames(0, 20.0f, 2048, 48000.0), 468);
    EXPECT_EQ(learnFrames(velmar::kWholeBusSlot, 20.0f, 2048, 48000.0), 187);
    // The formula would give less than one frame here, so this is the lower limit.
    EXPECT_EQ(learnFrames(velmar::kWholeBusSlot, 0.1f, 2048, 48000.0), 4);
    // Half of the 187.5 frames at this speed, cut to 93: the length a saved count of 500 is
    // reduced to in the restore tests.
    EXPECT_EQ(velmar::learning::restoreLength(8.0f, 2048, 48000.0), 93);
}

using testsupport::savedVoice;

TEST(Restore, ASavedVoiceFillsTheEmptyLiveSlotOfItsName)
{
    Harness h;
    engineOf(h.processor).replaceSavedVoices({savedVoice("Dora", 500, 1e-3f), savedVoice("Dora", 300, 2e-3f)});
    const std::vector<Channel> live{{4, "Dora", 0.5f}};
    h.automix(live);
    // 512 silent samples are too few for a 4096-sample frame, so whatever the profile holds
    // afterwards was restored, not learned.
    h.run(std::vector<float>(512, 0.0f), live);

    const auto& profile = engineOf(h.processor).profiles[4];
    EXPECT_EQ(profile.n, 93);
    EXPECT_EQ(profile.pitchCount, 8);
    EXPECT_EQ(profile.logPitch, 7.5f);
    EXPECT_EQ(profile.spectrum[3], 1e-3f);
    // The voice taken over is marked by a zero count and stays in the list, so the second Dora
    // keeps its index.
    EXPECT_EQ(engineOf(h.processor).savedVoices[0].n, 0);
    EXPECT_EQ(engineOf(h.processor).savedVoices[1].n, 300); // a restore only fills an empty profile
    EXPECT_GT(engineOf(h.processor).slotStatus[4].progress, 0.0f);
    EXPECT_NEAR(engineOf(h.processor).slotStatus[4].pitchHz, std::exp2(7.5f), 1e-3f);
}

TEST(Restore, WaitsForABusyLockAndNeverRestoresTheBusUnderAnAutomixer)
{
    Harness h;
    engineOf(h.processor).replaceSavedVoices({savedVoice("#bus", 50, 1e-3f), savedVoice("Eve", 50, 1e-3f)});
    const std::vector<Channel> live{{2, "Eve", 0.5f}};
    h.automix(live);
    // Named by hand so that the saved "#bus" voice would match. If the slot stays empty, it is not
    // for want of a name.
    engineOf(h.processor).profiles[velmar::kWholeBusSlot].name.assign("#bus");
    {
        // The same thread holds the lock and runs the block, so the audio path may only try it;
        // waiting for it would hang here.
        const juce::SpinLock::ScopedLockType held(engineOf(h.processor).savedLock);
        h.run(std::vector<float>(512, 0.0f), live);
        EXPECT_EQ(engineOf(h.processor).profiles[2].n, 0);
    }
    h.run(std::vector<float>(512, 0.0f), live);
    EXPECT_EQ(engineOf(h.processor).profiles[2].n, 50);
    EXPECT_EQ(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 0);
    EXPECT_EQ(engineOf(h.processor).savedVoices[0].n, 50);
}

TEST(Restore, ALoadedStateClearsVoicesInTheNextBlockAndResetDropsSavedOnes)
{
    Harness h;
    h.run(kTalker);
    ASSERT_GT(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 3);
    engineOf(h.processor).stateLoaded.store(1);
    // These 32 samples complete no further frame, so the clearing has to happen at the block
    // itself.
    h.run(std::vector<float>(32, 0.0f));
    EXPECT_EQ(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 0);

    engineOf(h.processor).replaceSavedVoices({savedVoice("Nobody", 50, 1e-3f)});
    h.setParameter("reset", 1.0f);
    h.run(std::vector<float>(32, 0.0f));
    // No live talker is called "Nobody", and a takeover would leave an entry with a zero count. An
    // empty list therefore comes from the reset.
    EXPECT_TRUE(engineOf(h.processor).savedVoices.empty());
}
