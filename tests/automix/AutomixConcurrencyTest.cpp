// Two QM Automix instances of one group, each with its own audio thread, beside a host thread
// saving, loading and renaming, and a message thread reading what the window shows; and the same
// instances with a Velmar while their files are deleted under them. Run under ThreadSanitizer by
// `make test-tsan`; here it also checks that the shares stay sound.
#include "automix/AutomixProcessor.h"
#include "Processor.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

TEST(ConcurrencyAutomix, AudioHostAndMessageThreadsOfTwoInstancesTogether)
{
    constexpr int kBlock = 64;
    std::array<std::unique_ptr<automix::AutomixProcessor>, 2> mics{std::make_unique<automix::AutomixProcessor>(),
                                                                    std::make_unique<automix::AutomixProcessor>()};
    for (auto& mic : mics)
        mic->prepareToPlay(48000.0, kBlock);
    ASSERT_EQ(mics[0]->channel(), 0);
    ASSERT_EQ(mics[1]->channel(), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, states{0}, looks{0};

    std::vector<std::thread> threads;
    for (size_t m = 0; m < mics.size(); ++m)
        threads.emplace_back([&, m] {
            const auto speech = testsignals::talker(120.0 + 60.0 * static_cast<double>(m), 600.0, 1900.0, 0.3f,
                                                    48000, 48000.0, static_cast<std::uint32_t>(m + 1));
            juce::AudioBuffer<float> buffer(1, kBlock);
            juce::MidiBuffer midi;
            size_t position = 0;
            while (!stop.load())
            {
                buffer.copyFrom(0, 0, speech.data() + position, kBlock);
                position = (position + kBlock) % (speech.size() - kBlock);
                mics[m]->processBlock(buffer, midi);
                ASSERT_TRUE(std::isfinite(mics[m]->share()));
                blocks.fetch_add(1);
            }
        });

    threads.emplace_back([&] { // the host: states, renames, track names, parameter changes
        int round = 0;
        while (!stop.load())
        {
            auto& mic = *mics[static_cast<size_t>(round % 2)];
            juce::MemoryBlock block;
            mic.getStateInformation(block);
            mic.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            mic.setTalkerName(round % 3 == 0 ? "" : "Talker " + juce::String(round));
            juce::AudioProcessor::TrackProperties track;
            track.name = "Track " + juce::String(round);
            mic.updateTrackProperties(track);
            auto* mode = mic.parameters().getParameter(automix::params::id(automix::params::mode));
            mode->setValueNotifyingHost(round % 4 == 0 ? 1.0f : 0.0f);
            states.fetch_add(1);
            ++round;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    threads.emplace_back([&] { // the message thread: what the window reads
        while (!stop.load())
        {
            for (auto& mic : mics)
            {
                for (const auto& member : mic->groupMembers())
                    ASSERT_TRUE(member.share >= 0.0f && member.share <= 1.0f);
                (void) mic->problem();
                (void) mic->publishedName();
            }
            looks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(states.load(), 10);
    EXPECT_GT(looks.load(), 10);
}

TEST(ConcurrencyAutomix, FilesDeletedAgainAndAgainWhileTheAudioThreadsRun)
{
    // A temporary-file cleaner deletes the table and the exchange file under two playing
    // instances and a Velmar on their bus; the timers move everyone to the new files while every
    // audio thread keeps reading and storing through whatever mapping it took for its block.
    constexpr int kBlock = 64;
    const std::string table = std::string(std::getenv("TMPDIR")) + "/Quillmoor/voices_v1.bin";
    std::array<std::unique_ptr<automix::AutomixProcessor>, 2> mics{std::make_unique<automix::AutomixProcessor>(),
                                                                    std::make_unique<automix::AutomixProcessor>()};
    for (auto& mic : mics)
        mic->prepareToPlay(48000.0, kBlock);
    velmar::VelmarProcessor velmar;
    velmar.prepareToPlay(48000.0, kBlock);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (size_t m = 0; m < mics.size(); ++m)
        threads.emplace_back([&, m] {
            const auto speech = testsignals::noise(0.2f, 48000, static_cast<std::uint32_t>(m + 1));
            juce::AudioBuffer<float> buffer(1, kBlock);
            juce::MidiBuffer midi;
            for (size_t position = 0; !stop.load(); position = (position + kBlock) % (speech.size() - kBlock))
            {
                buffer.copyFrom(0, 0, speech.data() + position, kBlock);
                mics[m]->processBlock(buffer, midi);
                ASSERT_TRUE(std::isfinite(mics[m]->gain()));
            }
        });
    threads.emplace_back([&] {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            buffer.clear();
            velmar.processBlock(buffer, midi);
        }
    });

    const auto exchange = automix::exchangePlace();
    for (int round = 0; round < 20; ++round)
    {
        ::unlink(table.c_str());
        ::unlink((exchange.folder + "/" + exchange.name).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& mic : mics)
            mic->housekeeping();
        velmar.housekeeping();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last files get their beats
    stop = true;
    for (auto& thread : threads)
        thread.join();

    // Everyone ends on the files a process starting now would find, on distinct channels.
    qm::ChannelTable now{};
    ASSERT_EQ(qm::readChannelTableFile(now).result, qm::ChannelTableCheck::Result::ok);
    EXPECT_NE(mics[0]->channel(), mics[1]->channel());
    for (auto& mic : mics)
    {
        ASSERT_GE(mic->channel(), 0);
        EXPECT_EQ(now.group[mic->channel()], 1);
    }
    EXPECT_EQ(qm::channelTable(), static_cast<const qm::ChannelTable*>(qm::followChannelTable()));
    EXPECT_TRUE(velmar.tableProblem().isEmpty());
}
