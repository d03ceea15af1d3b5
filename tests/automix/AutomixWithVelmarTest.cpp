// The whole system in one process: three QM Automix instances, one per microphone, feed a bus
// with Velmar on it, while three synthetic talkers take turns.
#include "automix/AutomixProcessor.h"
#include "StateFormat.h"

#include "support/Harness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{
using automix::AutomixProcessor;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kTurnSamples = 3 * 48000;
constexpr float kBleed = 0.05f; // each talker reaches the other microphones 26 dB down

struct Talker
{
    const char* name;
    double f0, formant1, formant2;
};
constexpr std::array<Talker, 3> kTalkers{{{"Ana", 210.0, 800.0, 2100.0},
                                          {"Ben", 110.0, 500.0, 1400.0},
                                          {"Cy", 160.0, 650.0, 1800.0}}};

struct Desk
{
    explicit Desk(int mode)
    {
        for (size_t m = 0; m < mics.size(); ++m)
        {
            mics[m] = std::make_unique<AutomixProcessor>();
            mics[m]->prepareToPlay(kRate, kBlock);
            auto* parameter = mics[m]->parameters().getParameter(automix::params::id(automix::params::mode));
            parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(mode)));
            mics[m]->setTalkerName(kTalkers[m].name);
        }
    }

    /** The turns of all three talkers, each heard on every microphone; returns, per block after
        the start of a turn, the sum of the three gains. */
    std::vector<float> talk(testsupport::Harness& bus, std::vector<float>* publishedOut = nullptr,
                            std::vector<float>* inputOut = nullptr)
    {
        std::vector<float> gainSums;
        for (size_t turn = 0; turn < kTalkers.size(); ++turn)
        {
            const auto& t = kTalkers[turn];
            const auto voice = testsignals::talker(t.f0, t.formant1, t.formant2, 0.3f, kTurnSamples, kRate,
                                                   static_cast<std::uint32_t>(turn + 1));
            for (int at = 0; at + kBlock <= kTurnSamples; at += kBlock)
            {
                juce::AudioBuffer<float> mix(2, kBlock);
                mix.clear();
                for (size_t m = 0; m < mics.size(); ++m)
                {
                    juce::AudioBuffer<float> mic(1, kBlock);
                    const float level = m == turn ? 1.0f : kBleed;
                    for (int i = 0; i < kBlock; ++i)
                        mic.setSample(0, i, level * voice[static_cast<size_t>(at + i)]);
                    if (inputOut != nullptr)
                        inputOut->insert(inputOut->end(), mic.getReadPointer(0), mic.getReadPointer(0) + kBlock);
                    mics[m]->processBlock(mic, midi);
                    if (publishedOut != nullptr)
                        publishedOut->insert(publishedOut->end(), mic.getReadPointer(0), mic.getReadPointer(0) + kBlock);
                    for (int c = 0; c < 2; ++c)
                        mix.addFrom(c, 0, mic, 0, 0, kBlock);
                }
                bus.processor.processBlock(mix, midi);
                if (at > kTurnSamples / 4)
                    gainSums.push_back(mics[0]->gain() + mics[1]->gain() + mics[2]->gain());
            }
        }
        return gainSums;
    }

    std::array<std::unique_ptr<AutomixProcessor>, 3> mics;
    juce::MidiBuffer midi;
};

TEST(AutomixWithVelmar, VelmarLearnsEachTalkerUnderTheNameTheAutomixerPublishes)
{
    testsupport::Harness bus(kRate, kBlock);
    Desk desk(0);
    const auto gainSums = desk.talk(bus);

    for (size_t m = 0; m < desk.mics.size(); ++m)
    {
        EXPECT_EQ(desk.mics[m]->channel(), static_cast<int>(m));
        const auto& profile = engineOf(bus.processor).profiles[m];
        char name[velmar::kNameBytes];
        profile.name.read(name);
        EXPECT_STREQ(name, kTalkers[m].name);
        EXPECT_GT(profile.n, 0) << kTalkers[m].name;
    }
    EXPECT_EQ(engineOf(bus.processor).profiles[velmar::kWholeBusSlot].n, 0);

    // The saved project holds the three voices by name.
    juce::MemoryBlock state;
    bus.processor.getStateInformation(state);
    const auto decoded = velmar::decodeState(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_TRUE(decoded.has_value());
    std::vector<std::string> saved;
    for (const auto& voice : decoded->voices)
        saved.emplace_back(voice.name);
    EXPECT_EQ(saved, (std::vector<std::string>{"Ana", "Ben", "Cy"}));

    // Automix mode: the gains of one group make one whole. Each instance sees the others' powers
    // of the block before or of this one, as tracks processed in any order do, so a sum strays
    // a little while the powers move within a syllable.
    ASSERT_FALSE(gainSums.empty());
    double worst = 0.0, total = 0.0;
    for (const float sum : gainSums)
    {
        worst = std::max(worst, std::abs(static_cast<double>(sum) - 1.0));
        total += std::abs(static_cast<double>(sum) - 1.0);
    }
    EXPECT_LT(total / static_cast<double>(gainSums.size()), 0.005);
    EXPECT_LT(worst, 0.03);
}

TEST(AutomixWithVelmar, PublishModeLeavesEveryMicrophoneBitIdentical)
{
    testsupport::Harness bus(kRate, kBlock);
    Desk desk(1);
    std::vector<float> in, out;
    desk.talk(bus, &out, &in);
    EXPECT_EQ(out, in);
    const auto& profile = engineOf(bus.processor).profiles[1];
    EXPECT_GT(profile.n, 0); // Velmar still follows the published shares
}
} // namespace
