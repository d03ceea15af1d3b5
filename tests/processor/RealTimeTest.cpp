// The audio path never allocates or frees: counted across thousands of blocks that glide,
// redesign, run analysis frames, detect pitch, update curves, restore saved voices and reset.
#include "support/AllocationCounter.h"
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <new>

using testsupport::AllocationCounter;
using testsupport::Channel;
using testsupport::Harness;
using testsupport::HeapUse;

namespace
{
/** Keeps the optimiser from pairing up and removing an allocation and its release. */
void escape(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}
} // namespace

TEST(RealTime, CounterSeesEveryWayIntoTheHeap)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";

    // Made before counting, released while counting: only the frees may show.
    auto* single = new int(1);
    auto* array = new int[4];
    auto* aligned = static_cast<int*>(::operator new(64, std::align_val_t{64}));
    void* plain = std::malloc(16);
    void* grown = std::malloc(16);
    for (void* p : {static_cast<void*>(single), static_cast<void*>(array), static_cast<void*>(aligned), plain, grown})
        escape(p);
    HeapUse frees;
    {
        AllocationCounter counter;
        delete single;
        delete[] array;
        ::operator delete(aligned, std::align_val_t{64});
        std::free(plain);
        grown = std::realloc(grown, 1 << 20); // moves: an allocation and a free
        escape(grown);
        std::free(nullptr); // freeing nothing is no work
        frees = counter.use();
    }
    std::free(grown);
    EXPECT_EQ(frees.frees, 5u);
    EXPECT_EQ(frees.allocations, 1u);

    // Every allocation function FFTW and JUCE use, memalign included.
    HeapUse allocations;
    void* blocks[3] = {};
    {
        AllocationCounter counter;
        blocks[0] = ::memalign(64, 256);
        blocks[1] = std::aligned_alloc(64, 256);
        if (::posix_memalign(&blocks[2], 64, 256) != 0)
            blocks[2] = nullptr;
        for (void* p : blocks)
            escape(p);
        allocations = counter.use();
    }
    for (void* p : blocks)
        std::free(p);
    EXPECT_EQ(allocations.allocations, 3u);
    EXPECT_EQ(allocations.frees, 0u);
}

TEST(RealTime, ProcessBlockNeverAllocatesOrFrees)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";

    for (int blockSize : {1, 32, 100, 512, 4096})
    {
        Harness h(48000.0, blockSize);
        velmar::SavedVoice saved;
        std::strcpy(saved.name, "Cleo");
        std::fill(std::begin(saved.spectrum), std::end(saved.spectrum), 1e-3f);
        saved.n = 200;
        engineOf(h.processor).replaceSavedVoices({saved});

        const auto talkerA = testsignals::talker(110.0, 500.0, 1500.0, 0.3f, 48000 * 3, 48000.0, 1);
        const auto talkerB = testsignals::talker(210.0, 800.0, 2600.0, 0.3f, 48000 * 3, 48000.0, 2);
        // Channel 3 is unnamed: the audio thread names it "#3" itself.
        std::vector<Channel> live{{0, "Abe", 0.9f}, {1, "Bea", 0.05f}, {2, "Cleo", 0.05f}, {3, "", 0.0f}};

        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        HeapUse heap;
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
                h.processor.housekeeping();

            AllocationCounter counter;
            h.processor.processBlock(buffer, midi);
            heap += counter.use();
            restored = restored || engineOf(h.processor).profiles[2].n > 0;
            ++blocks;
        }
        EXPECT_EQ(heap.allocations, 0u) << "block size " << blockSize;
        EXPECT_EQ(heap.frees, 0u) << "block size " << blockSize;
        EXPECT_GT(engineOf(h.processor).profiles[1].n, 3) << blockSize; // frames, pitch and curves did run
        EXPECT_TRUE(restored) << blockSize; // and a saved voice was restored
        EXPECT_TRUE(engineOf(h.processor).profiles[3].name.equals("#3")) << blockSize;
    }
}
