// The audio path never allocates: counted across thousands of blocks that glide, redesign, run
// analysis frames, detect pitch, update curves, restore saved voices and reset.
#include "support/AllocationCounter.h"
#include "support/Harness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using testsupport::AllocationCounter;
using testsupport::Channel;
using testsupport::Harness;

TEST(RealTime, ProcessBlockNeverAllocates)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";

    for (int blockSize : {1, 32, 100, 512, 4096})
    {
        Harness h(48000.0, blockSize);
        VelmarProcessor::Saved saved;
        std::strcpy(saved.name, "Cleo");
        std::fill(std::begin(saved.spectrum), std::end(saved.spectrum), 1e-3f);
        saved.n = 200;
        h.processor.replaceSavedVoices({saved});

        const auto talkerA = testsignals::talker(110.0, 500.0, 1500.0, 0.3f, 48000 * 3, 48000.0, 1);
        const auto talkerB = testsignals::talker(210.0, 800.0, 2600.0, 0.3f, 48000 * 3, 48000.0, 2);
        // Channel 3 is unnamed: the audio thread names it "#3" itself.
        std::vector<Channel> live{{0, "Abe", 0.9f}, {1, "Bea", 0.05f}, {2, "Cleo", 0.05f}, {3, "", 0.0f}};

        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        int blocks = 0;
        bool restored = false;
        for (size_t p = 0; p + static_cast<size_t>(blockSize) <= talkerA.size(); p += static_cast<size_t>(blockSize))
        {
            const bool second = p > talkerA.size() / 2;
            live[0].gain = second ? 0.05f : 0.9f;
            live[1].gain = second ? 0.9f : 0.05f;
            h.automix(live);
            const auto& source = second ? talkerB : talkerA;
            for (int c = 0; c < 2; ++c)
                std::memcpy(buffer.getWritePointer(c), source.data() + p, static_cast<size_t>(blockSize) * sizeof(float));
            if (blocks == 2000 / blockSize + 40)
                h.setParameter("reset", 1.0f); // a reset in the middle, then the timer returns it
            if (blocks == 2000 / blockSize + 80)
                h.processor.timerCallback();

            AllocationCounter counter;
            h.processor.processBlock(buffer, midi);
            allocations += counter.count();
            restored = restored || h.processor.profiles[2].n > 0;
            ++blocks;
        }
        EXPECT_EQ(allocations, 0u) << "block size " << blockSize;
        EXPECT_GT(h.processor.profiles[1].n, 3) << blockSize; // frames, pitch and curves did run
        EXPECT_TRUE(restored) << blockSize; // and a saved voice was restored
        EXPECT_TRUE(h.processor.profiles[3].name.equals("#3")) << blockSize;
    }
}
