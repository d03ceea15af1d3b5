// Whatever the table, the samples, the rate or the block size, the processor keeps working: no
// crash, no allocation or free on the audio thread, finite output for finite input, loadable states.
#include "qm/Utf8.h"
#include "support/AllocationCounter.h"
#include "support/EngineAccess.h"
#include "support/FaultSignals.h"
#include "support/Harness.h"
#include "support/PieceProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::AllocationCounter;
using testsupport::Harness;
using testsupport::HeapUse;

namespace
{
/** Processes one block with allocation counting; returns the allocations and frees made. */
HeapUse countedBlock(velmar::VelmarProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    AllocationCounter counter;
    processor.processBlock(buffer, midi);
    return counter.use();
}

void expectStateLoads(velmar::VelmarProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    velmar::VelmarProcessor fresh;
    fresh.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(engineOf(fresh).stateLoaded.load(), 1);
}

void expectNoHeapUse(const HeapUse& heap, const std::string& where = {})
{
    if (AllocationCounter::available())
    {
        EXPECT_EQ(heap.allocations, 0u) << where;
        EXPECT_EQ(heap.frees, 0u) << where;
    }
}

/** Every slot's name is well-formed UTF-8, and a reader turns it into exactly that text. */
::testing::AssertionResult namesReadBackExactly(const velmar::VelmarProcessor& processor)
{
    for (int slot = 0; slot < velmar::kNumSlots; ++slot)
    {
        char name[velmar::kNameBytes];
        processor.view().profiles[static_cast<size_t>(slot)].name.read(name);
        if (!qm::isWellFormedUtf8(name, sizeof(name)))
            return ::testing::AssertionFailure() << "slot " << slot << " holds malformed UTF-8";
        if (qm::nameText(name).toStdString() != name)
            return ::testing::AssertionFailure() << "slot " << slot << " reads back as other text";
    }
    return ::testing::AssertionSuccess();
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}
} // namespace

TEST(HostileInput, RandomBytesInTheTableOnEveryBlock)
{
    Harness h(48000.0, 256);
    ASSERT_TRUE(h.writer.valid());
    auto* raw = reinterpret_cast<std::uint64_t*>(h.writer.get());
    std::mt19937_64 random(7);
    const auto speech = testsignals::talker(150.0, 600.0, 2000.0, 0.3f, 48000 * 3, 48000.0);
    juce::AudioBuffer<float> buffer(2, 256);
    HeapUse heap;
    for (size_t p = 0; p + 256 <= speech.size(); p += 256)
    {
        for (size_t w = 0; w < sizeof(qm::ChannelTable) / 8; ++w)
            __atomic_store_n(raw + w, random(), __ATOMIC_RELAXED);
        if (p % 4096 == 0) // now and then make some channels plausible and alive
            for (int c = 0; c < 64; c += 3)
            {
                h.writer.setGroup(c, 1);
                h.writer.beat(c, juce::Time::getMillisecondCounter());
            }
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, speech.data() + p, 256);
        heap += countedBlock(h.processor, buffer);
        ASSERT_TRUE(allFinite(buffer));
        ASSERT_TRUE(namesReadBackExactly(h.processor));
    }
    expectNoHeapUse(heap);
    h.processor.housekeeping();
    expectStateLoads(h.processor);
}

TEST(HostileInput, OddNamesGroupsAndHeartbeats)
{
    Harness h;
    const auto now = juce::Time::getMillisecondCounter();
    const char invalidUtf8[] = "\xff\xfe\xc3 bad \xe2\x82";
    h.writer.setChannel(0, 1, 0.5f, invalidUtf8, now);
    char full[48];
    std::memset(full, 'z', sizeof(full));
    h.writer.setChannel(1, 1, 0.5f, "", now);
    qm::storeNameBytes(h.writer.get()->name[1], full, sizeof(full));
    h.writer.setChannel(2, 0, 0.5f, "Group zero", now);
    h.writer.setChannel(3, 5, 0.5f, "Group five", now);
    h.writer.setChannel(4, -1, 0.5f, "Group minus", now);
    h.writer.setChannel(5, 1, 0.5f, "Future", now + 10'000);
    engineOf(h.processor).profiles[0].n = 30; // so the odd name is saved too
    h.run(std::vector<float>(512, 0.0f));

    EXPECT_EQ(engineOf(h.processor).slotStatus[0].active, 1);
    EXPECT_EQ(engineOf(h.processor).slotStatus[1].active, 1);
    for (int c : {2, 3, 4, 5})
        EXPECT_EQ(engineOf(h.processor).slotStatus[static_cast<size_t>(c)].active, 0) << c;
    char name[velmar::kNameBytes];
    engineOf(h.processor).profiles[1].name.read(name);
    EXPECT_EQ(std::string(name), std::string(47, 'z'));

    h.processor.housekeeping();
    expectStateLoads(h.processor);
}

TEST(HostileInput, TornNamesReachEveryReaderRepaired)
{
    // A thread that reads a name while the audio thread renames the slot can see half of each
    // name: a sequence cut short, or a lone continuation byte. The processor's timer and the state
    // writer see such bytes repaired, never decoded raw (JUCE's one-argument decoder runs past
    // the end of "\xe0XXX...").
    struct Torn
    {
        std::string bytes, text;
    };
    const Torn names[] = {
        {"\xe0" + std::string(46, 'X'), "?" + std::string(46, 'X')},
        {"Ann\x80 Lee", "Ann? Lee"},
        {"Zo\xc3", "Zo?"},
        {"\xf0\x9f\x8e"
         "Bo",
         "???Bo"},
    };
    Harness h;
    juce::StringArray expected;
    for (int slot = 0; slot < static_cast<int>(std::size(names)); ++slot)
    {
        char bytes[velmar::kNameBytes] = {};
        names[slot].bytes.copy(bytes, names[slot].bytes.size());
        auto& profile = engineOf(h.processor).profiles[static_cast<size_t>(slot)];
        profile.name.write(bytes);
        profile.n = 30; // learned enough to be saved
        engineOf(h.processor).slotStatus[static_cast<size_t>(slot)].active = 1;
        expected.add(juce::String::fromUTF8(names[slot].text.c_str()));
    }
    velmar::SavedVoice saved; // a saved voice waiting to be taken over, equally torn
    std::memcpy(saved.name, "Mo\xe2\x82", 5);
    saved.n = 5;
    engineOf(h.processor).replaceSavedVoices({saved});
    expected.add("Mo??");

    // The timer matches the EQ-off list against the repaired name.
    h.processor.voiceEqChoices().replace(expected, {});
    h.processor.housekeeping();
    for (size_t slot = 0; slot < std::size(names); ++slot)
        EXPECT_EQ(engineOf(h.processor).eqOff[slot], 1) << slot;

    juce::MemoryBlock block;
    h.processor.getStateInformation(block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    juce::StringArray saves;
    if (auto* voices = xml->getChildByName("voices"))
        for (auto* voice : voices->getChildIterator())
            saves.add(voice->getStringAttribute("name"));
    EXPECT_EQ(saves, expected);
    expectStateLoads(h.processor);
}

TEST(HostileInput, TheTableFileDeletedOrReplacedWhileMapped)
{
    // Writers must update the table in place. The mapping outlives a deleted name, and a file put
    // in its place is not seen by an instance that has mapped the old one (README, "The
    // channel table"): the instance goes on following the table it has.
    Harness h;
    const auto path = std::string(qm::channelTableFileName());
    h.automix({{0, "Before", 0.9f}});
    h.run(std::vector<float>(512, 0.0f), {{0, "Before", 0.9f}});
    EXPECT_EQ(engineOf(h.processor).slotStatus[0].active, 1);

    ASSERT_EQ(::unlink(path.c_str()), 0);
    h.writer.setName(0, "Renamed"); // the automixer still updates the file it has mapped
    h.run(testsignals::noise(0.3f, 4096), {{0, "Renamed", 0.9f}});
    EXPECT_EQ(engineOf(h.processor).slotStatus[0].active, 1);
    EXPECT_TRUE(engineOf(h.processor).profiles[0].name.equals("Renamed"));

    qm::ChannelTable replacement{};
    qm::ChannelTableWriter(&replacement).setChannel(1, 1, 1.0f, "Newcomer", juce::Time::getMillisecondCounter());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(&replacement, 1, sizeof(replacement), file);
    std::fclose(file);
    h.run(testsignals::noise(0.3f, 4096), {{0, "Renamed", 0.9f}});
    EXPECT_EQ(engineOf(h.processor).slotStatus[0].active, 1);
    EXPECT_EQ(engineOf(h.processor).slotStatus[1].active, 0);
    EXPECT_EQ(engineOf(h.processor).dominantSlot, 0);
    expectStateLoads(h.processor);
}

TEST(HostileInput, TheTableTruncatedWhileMappedEndsTheProcess)
{
    // What the README warns writers of: the pages past the new end are gone, and the next block
    // that reads them faults. Nothing in the equaliser can prevent that, so it is said, not handled.
    Harness h;
    const auto path = std::string(qm::channelTableFileName());
    h.automix({{0, "Before", 0.9f}});
    h.run(std::vector<float>(512, 0.0f), {{0, "Before", 0.9f}});
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    EXPECT_EXIT(
        {
            testsupport::letFaultsKill();
            if (::truncate(path.c_str(), 0) == 0)
                h.processor.processBlock(buffer, midi);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
    ASSERT_EQ(::truncate(path.c_str(), sizeof(qm::ChannelTable)), 0); // for the rest of this process
}

TEST(HostileInput, ExtremeSamplesAndShapes)
{
    Harness h(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    HeapUse heap;
    struct Shape
    {
        const char* what;
        std::function<float(int)> sample;
    };
    const Shape shapes[] = {
        {"nan", [](int i) { return i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; }},
        {"inf", [](int i) { return i % 5 == 0 ? std::numeric_limits<float>::infinity() : -0.1f; }},
        {"1e30", [](int i) { return i % 2 == 0 ? 1e30f : -1e30f; }},
        {"dc", [](int) { return 1.0f; }},
        {"square", [](int i) { return (i / 60) % 2 == 0 ? 1.0f : -1.0f; }},
        {"denormal", [](int) { return 1e-42f; }},
    };
    for (const auto& shape : shapes)
    {
        for (int block = 0; block < 40; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, shape.sample(block * 512 + i));
            heap += countedBlock(h.processor, buffer);
        }
        // Clean speech afterwards comes out finite and the learned state stays sound.
        const auto out = h.run(testsignals::talker(140.0, 600.0, 1900.0, 0.3f, 9600, 48000.0));
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << shape.what;
        for (const auto& s : engineOf(h.processor).profiles[velmar::kWholeBusSlot].spectrum)
            ASSERT_TRUE(std::isfinite(static_cast<float>(s))) << shape.what;
        for (float g : probe(engineOf(h.processor).bank).gainCurrent)
            ASSERT_TRUE(std::isfinite(g)) << shape.what;
    }
    expectNoHeapUse(heap);
    expectStateLoads(h.processor);
}

TEST(HostileInput, EveryRateAndBlockSizeIncludingLargerThanPrepared)
{
    for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        velmar::VelmarProcessor processor;
        processor.prepareToPlay(rate, 64); // blocks below are often larger than announced
        const auto speech = testsignals::talker(130.0, 600.0, 1800.0, 0.3f, static_cast<int>(rate * 2), rate);
        HeapUse heap;
        size_t position = 0;
        for (int blockSize : {1, 7, 32, 64, 333, 1024, 4096, 8192})
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            for (int repeat = 0; repeat < 4 && position + static_cast<size_t>(blockSize) < speech.size(); ++repeat)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, speech.data() + position, blockSize);
                position += static_cast<size_t>(blockSize);
                heap += countedBlock(processor, buffer);
                ASSERT_TRUE(allFinite(buffer)) << rate << " " << blockSize;
            }
        }
        expectNoHeapUse(heap, std::to_string(rate));
        EXPECT_GT(engineOf(processor).profiles[velmar::kWholeBusSlot].n, 0) << rate;
    }
}

TEST(HostileInput, SixtyFourInstancesFollowOneTable)
{
    qm::ChannelTableWriter table;
    ASSERT_TRUE(table.valid());
    std::vector<std::unique_ptr<velmar::VelmarProcessor>> instances;
    for (int i = 0; i < 64; ++i)
    {
        instances.push_back(std::make_unique<velmar::VelmarProcessor>());
        instances.back()->prepareToPlay(48000.0, 256);
        auto* group = instances.back()->parameter("group");
        group->setValueNotifyingHost(group->convertTo0to1(static_cast<float>(i % 4)));
    }
    const auto speech = testsignals::talker(150.0, 600.0, 2000.0, 0.3f, 48000, 48000.0);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (size_t p = 0; p + 256 <= speech.size(); p += 256)
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (int c = 0; c < 8; ++c)
            table.setChannel(c, c % 4 + 1, c < 4 ? 0.9f : 0.1f, ("Talker " + std::to_string(c)).c_str(), now);
        for (auto& instance : instances)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, speech.data() + p, 256);
            instance->processBlock(buffer, midi);
        }
    }
    for (int i = 0; i < 64; ++i)
    {
        const int group = i % 4;
        const auto shown = instances[static_cast<size_t>(i)]->view();
        EXPECT_EQ(shown.slotStatus[static_cast<size_t>(group)].active, 1) << i;
        EXPECT_EQ(shown.dominantSlot, group) << i;
        EXPECT_GT(shown.profiles[static_cast<size_t>(group)].n, 0) << i;
    }
}
