// The block pipeline end to end: pass-through, chunking, channels, resets, bypass, bad samples.
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/PieceProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <limits>

using testsupport::Harness;

namespace
{
/** The whole-bus voice with the same finished gain on every section. */
void giveWholeBusACurve(velmar::VelmarProcessor& p, float gainDb)
{
    float gains[velmar::kNumFilters];
    std::fill(std::begin(gains), std::end(gains), gainDb);
    // The qualifier is needed: an unqualified name would find this two-argument function first,
    // and that takes one float, not an array with a gain per section.
    testsupport::giveWholeBusACurve(p, gains);
}

bool bitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares bytes, not values: 0.0 and -0.0 count as different, and two NaNs with the same bits
    // as equal. The length comes from a alone, so b must hold at least as many samples.
    return std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                       static_cast<size_t>(a.getNumSamples()) * sizeof(float)) == 0;
}
} // namespace

TEST(Pipeline, NothingHappensBeforePreparationOrWithoutChannels)
{
    velmar::VelmarProcessor processor;
    engineOf(processor).maxAppliedGain = -1.0f; // a marker that publishing would overwrite
    juce::AudioBuffer<float> buffer(2, 64), original;
    auto noise = testsignals::noise(0.5f, 64);
    buffer.copyFrom(0, 0, noise.data(), 64);
    buffer.copyFrom(1, 0, noise.data(), 64);
    original.makeCopyOf(buffer);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_TRUE(bitIdentical(buffer, original, 0));
    // The marker is still there, so the unprepared block returned before it published anything,
    // not merely before it filtered.
    EXPECT_EQ(engineOf(processor).maxAppliedGain, -1.0f);
    EXPECT_EQ(engineOf(processor).slotStatus[velmar::kWholeBusSlot].active, 0);

    processor.prepareToPlay(48000.0, 64);
    // The processor is prepared by now, so only the missing channels can stop this block; it still
    // claims 64 samples.
    juce::AudioBuffer<float> empty(0, 64);
    processor.processBlock(empty, midi);
    EXPECT_EQ(engineOf(processor).maxAppliedGain, -1.0f);
    EXPECT_EQ(engineOf(processor).slotStatus[velmar::kWholeBusSlot].active, 0);
}

TEST(Pipeline, AHundredSampleBlockRunsFourChunksAndAnEmptyBlockStillSelects)
{
    Harness h;
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    engineOf(h.processor).maxAppliedGain = -1.0f;
    h.processor.processBlock(empty, midi);
    EXPECT_EQ(engineOf(h.processor).slotStatus[velmar::kWholeBusSlot].active, 1);
    // Here the marker must be overwritten. A block without samples still selects the slot and
    // publishes a gain of 0, but it runs no chunk, so the blend weight below stays at 0.
    EXPECT_EQ(engineOf(h.processor).maxAppliedGain, 0.0f);
    EXPECT_EQ(probe(engineOf(h.processor).mixer).voiceWeights[velmar::kWholeBusSlot], 0.0f);

    h.run(std::vector<float>(100, 0.0f));
    // Each chunk moves the weight once towards 1, and the last 4 samples count as a full step.
    // With a beta of 0.5 the steps would give 0.5, 0.75, 0.875 and 0.9375. The loop repeats the
    // arithmetic step by step because the comparison is exact, and a closed formula could round
    // differently.
    const float beta = velmar::SlotMixer::blendCoefficient(48000.0);
    float weight = 0.0f;
    for (int step = 0; step < 4; ++step) // 32 + 32 + 32 + 4 samples
        weight += (1.0f - weight) * beta;
    EXPECT_EQ(probe(engineOf(h.processor).mixer).voiceWeights[velmar::kWholeBusSlot], weight);
}

TEST(Pipeline, MonoAndFourChannelBuffers)
{
    // Four channels: analysis hears (ch0 + ch1) / 2, and only ch0 and ch1 are filtered.
    Harness h;
    giveWholeBusACurve(h.processor, 6.0f);
    h.run(std::vector<float>(48000, 0.0f)); // let the gains glide in
    juce::AudioBuffer<float> buffer(4, 512), original;
    juce::MidiBuffer midi;
    for (int c = 0; c < 4; ++c)
    {
        // Channel 1 carries the negated sine, so the analysis mix is (0.5 - 0.5) / 2 = 0 at the
        // peaks and silent throughout. Channels 2 and 3 carry signal too, so filtering them would
        // show.
        auto signal = testsignals::sine(1000.0, c == 1 ? -0.5f : 0.5f, 512, 48000.0);
        buffer.copyFrom(c, 0, signal.data(), 512);
    }
    original.makeCopyOf(buffer);
    for (int block = 0; block < 20; ++block)
    {
        // processBlock works in place. Without a fresh copy, each block would filter the previous
        // block's output and the gain would pile up over the 20 rounds.
        buffer.makeCopyOf(original);
        h.processor.processBlock(buffer, midi);
    }
    EXPECT_FALSE(bitIdentical(buffer, original, 0));
    EXPECT_FALSE(bitIdentical(buffer, original, 1));
    EXPECT_TRUE(bitIdentical(buffer, original, 2));
    EXPECT_TRUE(bitIdentical(buffer, original, 3));
    EXPECT_EQ(engineOf(h.processor).triggered, 0); // the two opposite sines cancel in the analysis mix

    Harness mono;
    giveWholeBusACurve(mono.processor, 6.0f);
    const auto out = mono.run(testsignals::sine(1000.0, 0.5f, 48000, 48000.0), {}, 1);
    // The same sine with nothing to cancel it does trigger, so the 0 in the four-channel case
    // comes from the mix and not from the signal's level or pitch.
    EXPECT_EQ(engineOf(mono.processor).triggered, 1);
    EXPECT_EQ(probe(engineOf(mono.processor).bank).biquadState[1][5][0], 0.0); // channel 1 never filtered
    EXPECT_GT(std::abs(out.back()), 0.0f);
}

TEST(Pipeline, ResetForgetsVoicesOncePerRequest)
{
    Harness h;
    const auto speech = testsignals::talker(120.0, 500.0, 1500.0, 0.3f, 48000 * 2, 48000.0);
    h.run(speech);
    // A reference to the live slot, not a copy: the later checks of bus.n see what each run has
    // changed.
    auto& bus = engineOf(h.processor).profiles[velmar::kWholeBusSlot];
    // Something must have been learned first, or the count of 0 after the reset would prove
    // nothing.
    ASSERT_GT(bus.n, 3);

    h.setParameter("reset", 1.0f);
    h.run(std::vector<float>(512, 0.0f));
    EXPECT_EQ(bus.n, 0);
    EXPECT_EQ(bus.logPitch, velmar::kInitialLogPitch);
    EXPECT_EQ(engineOf(h.processor).slotStatus[velmar::kWholeBusSlot].progress, 0.0f);
    // This flag tells housekeeping that the reset was carried out. Until housekeeping runs, the
    // parameter stays at 1, which is why the speech below is played with the request still
    // standing.
    EXPECT_EQ(engineOf(h.processor).resetDone.load(), 1);
    EXPECT_EQ(engineOf(h.processor).profiles[velmar::kWholeBusSlot].name.equals("#bus"), true);
    EXPECT_NE(probe(engineOf(h.processor).bank).gainCurrent[0], 0.0f); // the EQ glides to flat instead of jumping

    h.run(speech); // still "Resetting": learning resumes and is not wiped again
    const int learned = bus.n;
    EXPECT_GT(learned, 3);
    h.run(std::vector<float>(2048, 0.0f));
    // Silence may leave the count where it is, but a second wipe from the same request would drop
    // it to 0.
    EXPECT_GE(bus.n, learned);

    // Returning the parameter to 0 is what makes the next 1 a new request; the second wipe below
    // depends on it.
    h.processor.housekeeping();
    EXPECT_EQ(h.processor.state.getRawParameterValue("reset")->load(), 0.0f);
    h.setParameter("reset", 1.0f);
    h.run(std::vector<float>(512, 0.0f));
    EXPECT_EQ(bus.n, 0);
}

TEST(Pipeline, BypassGlidesToABitIdenticalOutputAndFreezesLearning)
{
    Harness h;
    giveWholeBusACurve(h.processor, 6.0f);
    const auto quietNoise = testsignals::noise(1e-3f, 48000, 5); // too quiet to count as a voice
    const auto processed = h.run(quietNoise);
    // Only the second half is compared, after the gains have had 24000 samples to glide in. It
    // shows that the EQ really changes the sound before bypass is switched on.
    EXPECT_NE(std::memcmp(processed.data() + 24000, quietNoise.data() + 24000, 24000 * sizeof(float)), 0);

    h.setParameter("bypass", 1.0f);
    // Taken after the parameter changes but before any bypassed block runs, so the same fill level
    // afterwards means that the analyser's queue did not move under bypass.
    const int fill = probe(engineOf(h.processor).analyser).fifoFill;
    h.run(testsignals::noise(1e-3f, 48000, 6)); // about a second to glide flat and drain
    EXPECT_EQ(probe(engineOf(h.processor).analyser).fifoFill, fill);
    EXPECT_EQ(engineOf(h.processor).maxAppliedGain, 0.0f);

    const auto input = testsignals::noise(0.5f, 4800, 7);
    const auto output = h.run(input);
    // One rounded sample would fail this check, so bypass must hand the input through untouched
    // once the glide has ended.
    EXPECT_EQ(std::memcmp(input.data(), output.data(), input.size() * sizeof(float)), 0);
    EXPECT_EQ(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 1000);
    // The curve still has the 6 dB given at the start: neither the quiet noise nor the louder
    // noise played under bypass has moved it.
    EXPECT_EQ(engineOf(h.processor).profiles[velmar::kWholeBusSlot].gains[0], 6.0f);
}

TEST(Pipeline, NonFiniteInputNeverReachesVoicesAndTheOutputRecovers)
{
    Harness h;
    auto speech = testsignals::talker(150.0, 600.0, 1800.0, 0.3f, 48000 * 2, 48000.0);
    h.run(speech);
    ASSERT_GT(engineOf(h.processor).profiles[velmar::kWholeBusSlot].n, 3);

    // The last two values are finite, so a test for NaN and infinity alone would let them pass.
    // Squared they give 1e60, far above the float limit of about 3.4e38. One engine takes all five
    // in turn, each starting from the state the one before left behind.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 1e30f, -1e30f})
    {
        auto poisoned = testsignals::talker(150.0, 600.0, 1800.0, 0.3f, 4800, 48000.0, 11);
        poisoned[1000] = bad;
        h.run(poisoned);
        // The output of the poisoned run itself is not checked. The promise is that every sample
        // of the next run is finite, so nothing bad may linger in the filters.
        const auto clean = h.run(testsignals::talker(150.0, 600.0, 1800.0, 0.3f, 48000, 48000.0, 12));
        for (size_t i = 0; i < clean.size(); ++i)
            ASSERT_TRUE(std::isfinite(clean[i])) << i;

        const auto& bus = engineOf(h.processor).profiles[velmar::kWholeBusSlot];
        for (const auto& s : bus.spectrum)
            ASSERT_TRUE(std::isfinite(static_cast<float>(s)));
        for (const auto& g : bus.gains)
            ASSERT_TRUE(std::isfinite(static_cast<float>(g)));
        for (float f : probe(engineOf(h.processor).analyser).noiseFloor)
            ASSERT_TRUE(std::isfinite(f));
        ASSERT_TRUE(std::isfinite(probe(engineOf(h.processor).analyser).speechPeak));
        // Being finite is not enough: a peak lifted by 1e30 would pass the check above and still
        // dwarf any real speech.
        ASSERT_LT(probe(engineOf(h.processor).analyser).speechPeak, 100.0f);
    }
}
