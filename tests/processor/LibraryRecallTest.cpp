// Talkers the user kept in the voice library: a named talker whose project holds no voice under
// that name starts from the kept one in the first block, through the audio path, without
// allocating; the project's own voices come first, and the library is never used up.
#include "support/AllocationCounter.h"
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

using testsupport::Channel;
using testsupport::Harness;
using testsupport::savedVoice;

namespace
{
// Shorter than the 4096 samples of a first analysis frame, so a profile filled after one such
// block was recalled or restored, not learned.
const std::vector<float> kSilentBlock(512, 0.0f);

// Copies the gains into plain floats, so that two whole curves can be compared in one expectation.
std::array<float, velmar::kNumFilters> curveOf(velmar::VelmarProcessor& p, int slot)
{
    std::array<float, velmar::kNumFilters> gains{};
    for (int f = 0; f < velmar::kNumFilters; ++f)
        gains[static_cast<size_t>(f)] = engineOf(p).profiles[static_cast<size_t>(slot)].gains[static_cast<size_t>(f)];
    return gains;
}
} // namespace

TEST(LibraryRecall, AKeptTalkerHasTheKeptCurveInTheFirstBlockAsASavedVoiceWould)
{
    const std::vector<Channel> live{{4, "Dora", 0.5f}};
    // The same voice takes two routes, library here and project below, in separate processors with
    // the same live talker. Only the origin may differ.
    Harness fromLibrary;
    engineOf(fromLibrary.processor).engine.replaceLibraryVoices({savedVoice("Dora", 500, 1e-3f)});
    fromLibrary.automix(live);
    fromLibrary.run(kSilentBlock, live);

    Harness fromProject;
    engineOf(fromProject.processor).replaceSavedVoices({savedVoice("Dora", 500, 1e-3f)});
    fromProject.automix(live);
    fromProject.run(kSilentBlock, live);

    const auto& profile = engineOf(fromLibrary.processor).profiles[4];
    EXPECT_EQ(profile.n, 93); // as long as a restore may claim at this speed
    EXPECT_EQ(profile.spectrum[3], 1e-3f);
    EXPECT_EQ(profile.logPitch, 7.5f);
    EXPECT_EQ(curveOf(fromLibrary.processor, 4), curveOf(fromProject.processor, 4));
    // Two flat curves would also be equal, so this makes sure the comparison above had something
    // to compare.
    EXPECT_NE(curveOf(fromLibrary.processor, 4), (std::array<float, velmar::kNumFilters>{}));
    EXPECT_EQ(engineOf(fromLibrary.processor).slotStatus[4].fromLibrary, 1);
    EXPECT_EQ(engineOf(fromProject.processor).slotStatus[4].fromLibrary, 0);
}

TEST(LibraryRecall, TheProjectsOwnVoiceComesFirstAndALearnedOneIsNeverReplaced)
{
    const std::vector<Channel> live{{4, "Dora", 0.5f}, {5, "Eve", 0.5f}};
    Harness h;
    // The project's Dora has twice the library's spectrum level, so the level found in the profile
    // tells which of the two was used.
    engineOf(h.processor).replaceSavedVoices({savedVoice("Dora", 500, 2e-3f)});
    engineOf(h.processor).engine.replaceLibraryVoices({savedVoice("Dora", 500, 1e-3f), savedVoice("Eve", 500, 1e-3f)});
    // Only the count is set. Any count above zero marks the profile as learned, and a recall would
    // have raised this one to 93.
    engineOf(h.processor).profiles[5].n = 7; // Eve already learned here
    h.automix(live);
    h.run(kSilentBlock, live);

    EXPECT_EQ(engineOf(h.processor).profiles[4].spectrum[0], 2e-3f);
    EXPECT_EQ(engineOf(h.processor).slotStatus[4].fromLibrary, 0);
    EXPECT_EQ(engineOf(h.processor).profiles[5].n, 7);
    EXPECT_EQ(engineOf(h.processor).slotStatus[5].fromLibrary, 0);
}

TEST(LibraryRecall, ANewLibraryReachesAWaitingTalkerAndAResetRecallsAgain)
{
    const std::vector<Channel> live{{2, "Fay", 0.5f}};
    Harness h;
    engineOf(h.processor).engine.replaceLibraryVoices({savedVoice("Gus", 500, 1e-3f)});
    h.automix(live);
    h.run(kSilentBlock, live);
    EXPECT_EQ(engineOf(h.processor).profiles[2].n, 0); // a talker the library does not know waits

    // The call replaces the whole library, so Gus is passed again. Fay's slot has already been
    // looked up without success and must be looked up once more.
    engineOf(h.processor).engine.replaceLibraryVoices({savedVoice("Gus", 500, 1e-3f), savedVoice("Fay", 60, 3e-3f)});
    h.run(kSilentBlock, live);
    // A count of 60 lies below the restore limit of 93 and is taken over unreduced.
    EXPECT_EQ(engineOf(h.processor).profiles[2].n, 60);
    EXPECT_EQ(engineOf(h.processor).slotStatus[2].fromLibrary, 1);

    // Resetting forgets what the project learned; the library is the user's and stays.
    h.setParameter("reset", 1.0f);
    // The expectations come after two blocks with housekeeping between them, so they do not fix
    // which of the two blocks recalls the voice.
    h.run(kSilentBlock, live);
    h.processor.housekeeping();
    h.run(kSilentBlock, live);
    // The same 60 again: unlike a saved voice, whose count drops to zero when it is taken over,
    // the library entry survives its first use.
    EXPECT_EQ(engineOf(h.processor).profiles[2].n, 60);
    EXPECT_EQ(engineOf(h.processor).slotStatus[2].fromLibrary, 1);
}

TEST(LibraryRecall, RecallingOnTheAudioThreadNeverAllocatesOrFrees)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";
    Harness h(48000.0, 64);
    std::vector<velmar::SavedVoice> library;
    // The wanted voice is the last of a thousand, so a search in list order has to pass all the
    // others within a 64-sample block.
    for (int i = 0; i < 1000; ++i)
        library.push_back(savedVoice(("Kept " + std::to_string(i)).c_str(), 200, 1e-3f));
    engineOf(h.processor).engine.replaceLibraryVoices(std::move(library));
    // Three lookups in one block: a name at the end of the library, a name it does not hold, and
    // an empty name.
    const std::vector<Channel> live{{0, "Kept 999", 0.4f}, {1, "Unknown", 0.3f}, {2, "", 0.3f}};
    h.automix(live);
    // The buffers are made before counting starts, as their own allocations would otherwise be
    // charged to the processor.
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    // Declared outside the counted scope, so the expectations run after the counter is gone and
    // cannot add heap use of their own.
    testsupport::HeapUse heap;
    {
        const testsupport::AllocationCounter counter;
        // Several blocks, so that those in which "Unknown" is still waiting are counted as well as
        // the one that recalls.
        for (int block = 0; block < 8; ++block)
            h.processor.processBlock(buffer, midi);
        heap = counter.use();
    }
    EXPECT_EQ(heap.allocations, 0u);
    EXPECT_EQ(heap.frees, 0u);
    // Shows that a recall really took place; without it the zero counts would prove nothing.
    EXPECT_EQ(engineOf(h.processor).slotStatus[0].fromLibrary, 1);
    EXPECT_EQ(engineOf(h.processor).profiles[1].n, 0);
}

TEST(LibraryRecall, AVoiceKeptInOneInstanceIsRecalledByANewOneUntilItIsForgotten)
{
    {
        // The scope ends this instance before the next one is made, so the voice can only reach it
        // through the stored library.
        Harness first;
        statesupport::learned(first.processor, 3, "Ines", 500, 2e-3f, 7.4f);
        std::string problem;
        ASSERT_TRUE(first.processor.keepVoice(3, problem)) << problem;
        ASSERT_EQ(first.processor.libraryContents().voices.size(), 1u);
    }
    // Kept from slot 3 but live in slot 5: the recall goes by name, not by slot.
    const std::vector<Channel> live{{5, "Ines", 0.5f}};
    {
        Harness second; // reads the library as it is made
        second.automix(live);
        second.run(kSilentBlock, live);
        EXPECT_EQ(engineOf(second.processor).profiles[5].n, 93);
        // The tolerance is a thousandth of the value, since the stored spectrum need not come back
        // bit for bit.
        EXPECT_NEAR(engineOf(second.processor).profiles[5].spectrum[0], 2e-3f, 2e-3f * 1e-3f);
        EXPECT_EQ(engineOf(second.processor).slotStatus[5].fromLibrary, 1);
        std::string problem;
        ASSERT_TRUE(second.processor.forgetVoice("Ines", problem)) << problem;
        EXPECT_TRUE(second.processor.libraryContents().voices.empty());
    }
    // Made after the voice was forgotten, so it also shows that the removal outlasts the instance
    // that made it.
    Harness third;
    third.automix(live);
    third.run(kSilentBlock, live);
    EXPECT_EQ(engineOf(third.processor).profiles[5].n, 0);
}

TEST(LibraryRecall, NamesOfNoPersonAndBriefVoicesAreNeverKept)
{
    Harness h;
    // All four get a count of 500, far more than needed, so only the name can be the reason for
    // refusing them.
    const char* names[] = {"#bus", "#12", "Mic 3", ""};
    for (int slot = 0; slot < 4; ++slot)
        statesupport::learned(h.processor, slot, names[slot], 500);
    // The opposite case: an ordinary name, but only 19 learned frames.
    statesupport::learned(h.processor, 4, "Brief", 19);
    for (int slot = 0; slot < 5; ++slot)
    {
        std::string problem;
        EXPECT_FALSE(h.processor.keepVoice(slot, problem)) << slot;
        EXPECT_FALSE(problem.empty()) << slot;
    }
    // Reads the library again before looking, so that a voice stored in spite of the refusal would
    // show up.
    h.processor.reloadLibrary();
    EXPECT_TRUE(h.processor.libraryContents().voices.empty());
}

TEST(LibraryRecall, WithTheLibraryOffNothingIsReadOrKept)
{
    {
        Harness first;
        // There has to be a kept Ines, or the empty slot further down would prove nothing about
        // the library being off.
        statesupport::learned(first.processor, 3, "Ines", 500);
        std::string problem;
        ASSERT_TRUE(first.processor.keepVoice(3, problem)) << problem;
    }
    Harness h;
    // The constructor has already read the library by now, so switching it off must also drop the
    // voices that were read.
    h.processor.useLibrary(std::nullopt);
    const std::vector<Channel> live{{5, "Ines", 0.5f}};
    h.automix(live);
    h.run(kSilentBlock, live);
    EXPECT_EQ(engineOf(h.processor).profiles[5].n, 0);
    // Name and count would both qualify, which leaves the switched-off library as the reason for
    // the refusal.
    statesupport::learned(h.processor, 6, "Jon", 500);
    std::string problem;
    EXPECT_FALSE(h.processor.keepVoice(6, problem));
}

TEST(LibraryRecall, AProjectThatUsedAKeptVoiceSavesItAsItsOwnForABuildWithoutTheLibrary)
{
    const std::vector<Channel> live{{4, "Dora", 0.5f}};
    Harness h;
    engineOf(h.processor).engine.replaceLibraryVoices({savedVoice("Dora", 500, 1e-3f)});
    h.automix(live);
    h.run(kSilentBlock, live);
    // A second of silence completes many frames, yet the saved count below is still 93: silence
    // adds nothing to a voice.
    h.run(std::vector<float>(48000, 0.0f), live);
    juce::MemoryBlock saved;
    h.processor.getStateInformation(saved);

    // The state is the format every build reads: the recalled voice is one of the project's.
    const auto decoded = velmar::decodeState(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->voices.size(), 1u);
    EXPECT_STREQ(decoded->voices[0].name, "Dora");
    EXPECT_EQ(decoded->voices[0].n, 93);
    EXPECT_NEAR(decoded->voices[0].spectrum[0], 1e-3f, 1e-6f);

    // Reopened with no library at all, the voice comes back from the project alone.
    Harness reopened;
    // Switched off before the state is loaded and the first block runs, so no library voice can
    // fill the slot first.
    reopened.processor.useLibrary(std::nullopt);
    reopened.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    reopened.automix(live);
    reopened.run(kSilentBlock, live);
    // The saved count is already at the restore limit, so a second restore does not shorten it
    // again.
    EXPECT_EQ(engineOf(reopened.processor).profiles[4].n, 93);
    EXPECT_EQ(engineOf(reopened.processor).slotStatus[4].fromLibrary, 0);
}
